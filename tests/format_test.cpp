// Compiling format text and walking it: every format error at the place of its fault with
// the items in front of it still working, blanks and letter case, nesting, reversion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recio/errors.h"
#include "recio/format.h"

namespace {

using recio::fk;

// Notes what the walker asks a statement to do.
class log_actions : public recio::detail::format_actions {
 public:
  void literal(std::string_view text) override {
    log += '\'';
    log.append(text);
    log += '\'';
  }
  void move(fk kind, std::int32_t n) override {
    log += kind == fk::tr ? "tr" : kind == fk::t ? "t" : "tl";
    log += std::to_string(n);
  }
  void next_record() override { log += "/"; }
  std::string log;
};

// The error number a walk raises (0 for none): `values` integer values, then the final scan.
// `served` collects the data items that were reached before it.
int walk(std::string_view text, int values, std::string* served = nullptr, std::string* log = nullptr) {
  recio::format f = recio::compile_format(text);
  log_actions a;
  recio::detail::format_walker w(f, a);
  int number = 0;
  try {
    for (int j = 0; j < values; ++j) {
      const recio::format_item& it = w.next_data(recio::item_kind::integer);
      if (served) {
        *served += 'I';
        *served += std::to_string(it.w);
        *served += ' ';
      }
    }
    w.final_scan();
  } catch (const recio::run_error& e) {
    number = e.number();
  }
  if (log) *log = a.log;
  return number;
}

TEST(CompileFormat, ErrorsAtThePlaceOfTheFault) {
  using namespace recio::err;
  struct {
    const char* text;
    int number;
  } cases[] = {
      {"(I5,I)", fmt_missing_number},     {"(I5,F10.)", fmt_missing_number},
      {"(I5,T)", fmt_missing_number},     {"(I5,TL)", fmt_missing_number},
      {"(I5,E10.3E)", fmt_missing_number}, {"(I5,-P)", fmt_missing_number},
      {"(I5,I5.)", fmt_missing_number},   {"(I5,L)", fmt_missing_number},
      {"(I5,0I3)", fmt_bad_count},        {"(I5,0X)", fmt_bad_count},
      {"(I5,-2X)", fmt_bad_count},        {"(I5,0(I2))", fmt_bad_count},
      {"(I5,+3I2)", fmt_bad_count},       {"(I5,3/)", fmt_count_not_allowed},
      {"(I5,2'ab')", fmt_count_not_allowed}, {"(I5,2T3)", fmt_count_not_allowed},
      {"(I5,2:)", fmt_count_not_allowed}, {"(I5,2SP)", fmt_count_not_allowed},
      {"(I5,2BN)", fmt_count_not_allowed}, {"(I5,2\\)", fmt_count_not_allowed},
      {"(I5,2$)", fmt_count_not_allowed}, {"(I5,3)", fmt_count_not_allowed},
      {"(I5,X)", fmt_count_required},     {"(I5,H)", fmt_count_required},
      {"(I5,P)", fmt_count_required},     {"(i5 6x)", fmt_count_required},
      {"(I5,BQ)", fmt_b_without_nz},      {"(I5,B)", fmt_b_without_nz},
      {"(I5,F10)", fmt_no_decimals},      {"(I5,E10)", fmt_no_decimals},
      {"(I5,D8)", fmt_no_decimals},       {"(I5,G9,I2)", fmt_no_decimals},
      {"(I5,'abc", fmt_unterminated},     {"(I5,5Hab)", fmt_unterminated},
      {"(I5", fmt_unterminated},          {"(I5,('a')", fmt_unterminated},
      {"(I5,,I6)", fmt_unexpected},       {"(I5,\"a\")", fmt_unexpected},
      {"(I5,R)", fmt_unexpected},         {"(I5,N)", fmt_unexpected},
      {"(I5,Q)", fmt_unexpected},         {"(I5,.)", fmt_unexpected},
      {"(I5,I3.4)", fmt_m_above_w},       {"(I5,I99999999999)", fmt_number_too_big},
      {"(I5,3000000000X)", fmt_number_too_big},
  };
  for (const auto& c : cases) {
    std::string served;
    // The item in front works for a value; the fault is raised when the walk passes it.
    EXPECT_EQ(walk(c.text, 1, &served), c.number) << c.text;
    EXPECT_EQ(served, c.number == fmt_count_required && std::string(c.text) == "(i5 6x)" ? "I56 " : "I5 ")
        << c.text;
  }
}

TEST(CompileFormat, ErrorsBeforeAnyItem) {
  using namespace recio::err;
  struct {
    const char* text;
    int number;
  } cases[] = {
      {"i5", fmt_no_open_paren}, {"", fmt_no_open_paren},     {"  ", fmt_no_open_paren},
      {"(f10)", fmt_no_decimals}, {"(3/)", fmt_count_not_allowed}, {"(2x,q)", fmt_unexpected},
      {"(,I5)", fmt_unexpected},
  };
  for (const auto& c : cases) EXPECT_EQ(walk(c.text, 0), c.number) << c.text;
  // The items in front of the fault are still carried out.
  std::string log;
  EXPECT_EQ(walk("(2x,'ab',q)", 0, nullptr, &log), fmt_unexpected);
  EXPECT_EQ(log, "tr2'ab'");
}

TEST(CompileFormat, BlanksCaseAndNotation) {
  // Blanks and tabs do not matter outside literals, letters may be either case, and text after
  // the final ")" is ignored.
  struct {
    const char* a;
    const char* b;
  } same[] = {
      {"( 5x,g51.0)", "(5x,g51.0)"},  {"(45x,i 9)", "(45x,i9)"},     {"(1 5X)", "(15x)"},
      {"(\t2I5 ,\tF8 . 2)", "(2i5,f8.2)"}, {"(sp,ss,s,bn,bz,tl3,tr2,t1)", "(SP,SS,S,BN,BZ,TL3,TR2,T1)"},
      {"(E15.7E3)garbage", "(e15.7e3)"}, {"(2PF8.2)", "(2P,F8.2)"},   {"(a,z,a4,z8)", "(A,Z,A4,Z8)"},
      {"(I5.3,L2,D10.3)", "(i5.3,l2,d10.3)"},
  };
  for (const auto& c : same) {
    recio::format fa = recio::compile_format(c.a), fb = recio::compile_format(c.b);
    ASSERT_EQ(fa.items.size(), fb.items.size()) << c.a;
    for (std::size_t j = 0; j < fa.items.size(); ++j) {
      EXPECT_EQ(fa.items[j].kind, fb.items[j].kind) << c.a << " item " << j;
      EXPECT_EQ(fa.items[j].w, fb.items[j].w) << c.a << " item " << j;
      EXPECT_EQ(fa.items[j].d, fb.items[j].d) << c.a << " item " << j;
      EXPECT_EQ(fa.items[j].e, fb.items[j].e) << c.a << " item " << j;
      EXPECT_EQ(fa.items[j].n, fb.items[j].n) << c.a << " item " << j;
      EXPECT_EQ(fa.items[j].repeat, fb.items[j].repeat) << c.a << " item " << j;
    }
    EXPECT_NE(fa.items.back().kind, fk::error) << c.a;
  }
  std::string log;
  EXPECT_EQ(walk("('it''s a',3H b',\\)", 0, nullptr, &log), 0);
  EXPECT_EQ(log, "'it's a'' b''");
  recio::format g = recio::compile_format("(g51.0)");
  EXPECT_EQ(g.items[0].kind, fk::g);
  EXPECT_EQ(g.items[0].w, 51);
  EXPECT_EQ(g.items[0].d, 0);
  EXPECT_EQ(g.items[0].e, 2);  // default exponent digits
  EXPECT_EQ(recio::compile_format("(-3P)").items[0].n, -3);
  EXPECT_EQ(recio::compile_format("(0P)").items[0].n, 0);
}

TEST(CompileFormat, GroupsNestSixteenDeep) {
  auto nested = [](int depth) {
    std::string s(static_cast<std::size_t>(depth) + 1, '(');
    s += "I2";
    s.append(static_cast<std::size_t>(depth) + 1, ')');
    return s;
  };
  std::string served;
  EXPECT_EQ(walk(nested(16), 3, &served), 0);
  EXPECT_EQ(served, "I2 I2 I2 ");
  served.clear();
  std::string deep = "(I5,";
  deep += nested(17).substr(1);
  EXPECT_EQ(walk(deep, 1, &served), recio::err::fmt_too_deep);
  EXPECT_EQ(served, "I5 ");
}

TEST(FormatWalker, RepeatsReversionAndFinalScan) {
  struct {
    const char* text;
    int values;
    const char* served;
    const char* log;
  } cases[] = {
      {"(3I2)", 4, "I2 I2 I2 I2 ", "/"},
      {"(1X,I1,2(I2,I3))", 7, "I1 I2 I3 I2 I3 I2 I3 ", "tr1/"},  // back to the group with its count
      {"(1X,I1,2(I2,I3),I4)", 6, "I1 I2 I3 I2 I3 I4 ", "tr1"},
      {"(1X,I1,/,(I2))", 3, "I1 I2 I2 ", "tr1//"},
      {"(I1,'a')", 2, "I1 I1 ", "'a'/'a'"},              // the final scan writes literals it passes
      {"(I1,:,'a')", 2, "I1 I1 ", "'a'/"},            // but stops at a colon
      {"(I1,'a',/,'b')", 1, "I1 ", "'a'/'b'"},
      {"('a',I1,'b')", 0, "", "'a'"},                  // no value: stops at the data item
      {"(2('x'),I1)", 0, "", "'x''x'"},
      {"(I1,T5,TL2,TR3)", 1, "I1 ", "t5tl2tr3"},
  };
  for (const auto& c : cases) {
    std::string served, log;
    EXPECT_EQ(walk(c.text, c.values, &served, &log), 0) << c.text;
    EXPECT_EQ(served, c.served) << c.text;
    EXPECT_EQ(log, c.log) << c.text;
  }
}

TEST(FormatWalker, SettingsAndKeepLine) {
  recio::format f = recio::compile_format("(SP,2P,BZ,I3,S,\\,I3,' ',$)");
  log_actions a;
  recio::detail::format_walker w(f, a);
  w.next_data(recio::item_kind::integer);
  EXPECT_TRUE(w.plus());
  EXPECT_EQ(w.scale(), 2);
  EXPECT_TRUE(w.blank_zero());
  w.next_data(recio::item_kind::integer);  // a keep-line item passed between values does nothing
  EXPECT_FALSE(w.plus());
  EXPECT_FALSE(w.keep_line());
  w.final_scan();
  EXPECT_TRUE(w.keep_line());

  recio::format g = recio::compile_format("(BN,I3)");
  recio::detail::format_walker z(g, a, true);  // the unit's blanks-as-zeros start value
  EXPECT_TRUE(z.blank_zero());
  z.next_data(recio::item_kind::integer);
  EXPECT_FALSE(z.blank_zero());
}

}  // namespace
