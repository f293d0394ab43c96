// Write statements: records, reversion, positioning, every value kind under its descriptors,
// the kind checks, internal writes, and console records.
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "recio/console.h"
#include "recio/files.h"
#include "recio/input.h"
#include "recio/list.h"
#include "recio/errors.h"
#include "recio/format.h"
#include "recio/output.h"
#include "recio/run.h"
#include "testing/files.h"

namespace {

using recio::item;

// The console on a buffer for one test.
class screen {
 public:
  // The run is reset before the buffer becomes the console, so a test starts without the units and
  // console state an earlier test left behind.
  screen() {
    recio::reset_run();
    recio::set_console(&con_);
  }
  // The console pointer is cleared while con_ is still alive, because members are destroyed after
  // this body. Without that step the library would keep a pointer to a dead buffer.
  ~screen() {
    recio::set_console(nullptr);
    recio::reset_run();
  }
  // Flushes first so that text the console still holds reaches con_.out. The buffer is not cleared
  // here, so a second call returns the earlier text again.
  std::string out() {
    recio::flush_console();
    return con_.out;
  }

 private:
  recio::buffer_console con_;
};

// The records of one write statement, taken from an internal array of wide elements with
// their fill cut off: only for records without trailing blanks.
std::vector<std::string> records(std::string_view fmt, std::initializer_list<item> items, std::size_t n = 4) {
  // The '#' fill marks elements that no record reached: a written record is padded with blanks
  // over its 200 characters, so its fill is gone. The loop below stops at the first element still
  // starting with '#', which means a record whose own text begins with '#' would end the list too.
  std::string buf(200 * n, '#');
  recio::internal_unit v{buf.data(), 200, n};
  recio::write_formatted(v, recio::compile_format(fmt), items);
  std::vector<std::string> r;
  for (std::size_t j = 0; j < n; ++j) {
    std::string e = buf.substr(j * 200, 200);
    if (e[0] == '#') break;
    // For an all-blank element find_last_not_of returns npos, and npos + 1 wraps to 0, so the
    // whole element is erased and an empty record comes back as "".
    e.erase(e.find_last_not_of(' ') + 1);
    r.push_back(e);
  }
  return r;
}

// One record written into a variable of exactly its expected length: a longer record fails
// with 6600 and a shorter one leaves blanks where the expected text has characters.
std::string exact_record(std::string_view fmt, std::initializer_list<item> items, std::size_t len) {
  // A len of 0 is allowed and gives a variable with no columns, which only a record without
  // characters can fit.
  std::string buf(len, '#');
  recio::internal_unit v{buf.data(), len, 1};
  recio::write_formatted(v, recio::compile_format(fmt), items);
  return buf;
}

// Returns the number of the run_error a write raises, or 0 when the statement completes. The
// target is one record of 200 characters, so a format that goes on to a second record returns the
// overflow number instead of the one under test.
int failure(std::string_view fmt, std::initializer_list<item> items) {
  std::string buf(200, ' ');
  try {
    recio::write_formatted(recio::internal_unit{buf.data(), 200, 1}, recio::compile_format(fmt), items);
  } catch (const recio::run_error& e) {
    EXPECT_EQ(e.kind(), recio::stmt::write);
    return e.number();
  }
  return 0;
}

TEST(WriteFormatted, ReversionAndRecords) {
  float v[12];
  for (int j = 0; j < 12; ++j) v[j] = static_cast<float>(j + 1);
  // Twelve values at five per pass take three records of 5, 5 and 2 values. A full record has 1 +
  // 5 * 15 = 76 columns, and the 1X is applied again on each reversion because the format has no
  // inner group.
  auto r = records("(1X,5E15.7)", {recio::array(v, 12)});
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].size(), 76u);
  EXPECT_EQ(r[1].substr(0, 16), "    .6000000E+01");
  EXPECT_EQ(r[2], "    .1100000E+02   .1200000E+02");

  // Reversion goes to the last group opened at the first level, with its repeat count.
  r = records("(1X,E15.7,/,(1X,5E15.7))", {recio::array(v, 8)});
  // Eight values split as 1, 5 and 2: the first goes to E15.7, the slash ends that record, and the
  // inner group takes five. Reversion then repeats only the inner group for the last two.
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0], "    .1000000E+01");
  EXPECT_EQ(r[1].size(), 76u);
  EXPECT_EQ(r[2], "    .7000000E+01   .8000000E+01");

  // I2 and two rounds of (I3,I4) use five values in the first record. Values 6 and 7 restart at
  // 2(I3,I4), not at I2, hence the widths 3 and 4 in the second record.
  std::int32_t n[7] = {1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(records("(I2,2(I3,I4))", {recio::array(n, 7)}),
            (std::vector<std::string>{" 1  2   3  4   5", "  6   7"}));
  // Zero values: one empty record; the 1X is a trailing move and adds nothing.
  EXPECT_EQ(exact_record("(1X,5E15.7)", {}, 0), "");
}

// Values that the tables below refer to (an item holds the address of its variable).
const float one_half = 1.5f, single_one = 1.0f, single_tenth = 0.1f;
const double twelve_half = 12.5, tenth = 0.1, two_d = 2.0;
const std::complex<float> complex_pair(1, 2);

TEST(WriteFormatted, ControlItemsAndPositioning) {
  // Some rows worth tracing: TL5 after 'ab' stops at column 1, so 'c' replaces the 'a'. T10 then
  // TL3 lands on column 7 and leaves columns 4 to 6 blank. With 2P, 1.5 prints as 150.00 in both
  // following F6.2 fields, until 0P ends the scaling. With -1P, 12.5 becomes .0125E+03 and rounds
  // to .013E+03.
  std::int32_t five = 5, one = 1, two = 2, zero = 0;
  struct {
    const char* fmt;
    std::vector<item> items;
    const char* want;
  } cases[] = {
      {"(' abc',5X)", {}, " abc"},
      {"(5X,'a')", {}, "     a"},
      {"('abcdef',T3,'X')", {}, "abXdef"},
      {"('abc',TL2,'Z')", {}, "aZc"},
      {"('abc',TR2,'Z')", {}, "abc  Z"},
      {"('ab',TL5,'c')", {}, "cb"},
      {"('abc',T10,TL3,'d')", {}, "abc   d"},
      {"('abcdef',T2,I3)", {recio::of(five)}, "a  5ef"},  // a field's blanks overwrite
      // An empty field or literal leaves the blanks owed: nothing follows them.
      {"(I2,I4.0)", {recio::of(one), recio::of(zero)}, " 1"},
      {"('abcdef',T2,I4.0)", {recio::of(zero)}, "abcdef"},
      {"(I2,10X,'')", {recio::of(one)}, " 1"},
      {"(5X,'')", {}, ""},
      {"(I2,:,' x')", {recio::of(one)}, " 1"},
      {"(I2,' x',:,' y')", {recio::of(one)}, " 1 x"},
      {"(SP,I3,SS,I3,SP,I3,S,I3)", {recio::of(five), recio::of(five), recio::of(five), recio::of(five)},
       " +5  5 +5  5"},
      {"(2P,F6.2,F6.2,0P,F6.2)", {recio::of(one_half), recio::of(one_half), recio::of(one_half)}, "150.00150.00  1.50"},
      {"(-1PE10.3)", {recio::of(twelve_half)}, "  .013E+03"},
      {"(1PE10.3)", {recio::of(twelve_half)}, " 1.250E+01"},
      {"('it''s',2Hab)", {}, "it'sab"},
      {"(BZ,I2,BN,I2)", {recio::of(one), recio::of(two)}, " 1 2"},
      {"(i2)text after the end", {recio::of(one)}, " 1"},
  };
  for (const auto& c : cases) {
    std::string want = c.want;
    // The variable has exactly the expected length, which tests trailing moves as well: ('
    // abc',5X) must fit in 4 columns, so counting the 5X as part of the record would overflow it.
    std::string buf(want.size(), '#');
    recio::write_formatted(recio::internal_unit{buf.data(), buf.size(), 1}, recio::compile_format(c.fmt),
                           std::span<const item>(c.items));
    EXPECT_EQ(buf, want) << c.fmt;
  }
  // Settings survive reversion; a slash and a final slash end records.
  EXPECT_EQ(records("(SP,(I3))", {recio::of(one), recio::of(two)}), (std::vector<std::string>{" +1", " +2"}));
  // A slash closes the current record and opens the next, and that next record counts even when
  // nothing is put in it. This is why ('a',/) gives two records, the second empty.
  EXPECT_EQ(records("(I2/I2)", {recio::of(one), recio::of(two)}), (std::vector<std::string>{" 1", " 2"}));
  EXPECT_EQ(records("('a',/)", {}), (std::vector<std::string>{"a", ""}));
}

TEST(WriteFormatted, ValueKinds) {
  std::int8_t b = -5;
  std::int16_t h = 300;
  std::int32_t logic_t = 1, logic_f = 0;
  std::int8_t small_t = 1;
  // Character editing of a number shows its bytes least significant first on every host.
  std::int32_t word = 0x64636261;  // "abcd"
  // The low byte is the first character: 0x20202061 holds 'a' (0x61) followed by three blanks, so
  // it prints as "a   " under A4.
  std::int32_t words[3] = {0x20202061, 0x61616161, 0x7a7a7a7a};
  // Z prints a number with its most significant digit first, unlike A. A wide field is filled with
  // zeros on the left (Z6 gives 0012FF), and a narrow one keeps the rightmost digits (Z2 of
  // 0x12345678 gives 78).
  std::int16_t hex16 = 0x12ff;
  std::int32_t hex32 = 0x12345678;
  // A complex value uses two descriptors, real part first. In the (F5.2,E10.3) row 0.25 is edited
  // by F5.2 and 4.0 by E10.3.
  std::complex<float> c(1.5f, -2.0f);
  std::complex<double> cd(0.25, 4.0);
  std::int32_t arr[3] = {7, -8, 9};
  struct {
    const char* fmt;
    std::vector<item> items;
    const char* want;
  } cases[] = {
      {"(2I5)", {recio::of(b), recio::of(h)}, "   -5  300"},
      {"(3I3)", {recio::array(arr, 3)}, "  7 -8  9"},
      {"(L2,L1,L3)", {recio::logical(logic_t), recio::logical(logic_f), recio::logical(small_t)}, " TF  T"},
      {"(A4)", {recio::chars("ab")}, "  ab"},
      {"(A2)", {recio::chars("abcd")}, "ab"},
      {"(A,A)", {recio::chars("xy"), recio::chars("z")}, "xyz"},
      {"(A)", {recio::of(word)}, "abcd"},
      {"(3A4)", {recio::array(words, 3)}, "a   aaaazzzz"},
      {"(A6)", {recio::of(word)}, "  abcd"},
      {"(Z)", {recio::of(hex16)}, "12FF"},
      {"(Z6)", {recio::of(hex16)}, "0012FF"},
      {"(Z2)", {recio::of(hex32)}, "78"},
      {"(Z)", {recio::chars("AB")}, "4142"},
      {"(Z3)", {recio::of(single_one)}, "000"},
      {"(Z)", {recio::of(single_one)}, "3F800000"},
      {"(2F5.1)", {recio::of(c)}, "  1.5 -2.0"},
      {"(F5.2,E10.3)", {recio::of(cd)}, "  .25  .400E+01"},
      {"(F20.16)", {recio::of(tenth)}, "   .1000000000000000"},
      {"(F20.16)", {recio::of(single_tenth)}, "   .1000000000000000"},
      {"(G15.7)", {recio::of(one_half)}, "   1.500000    "},
  };
  // The two F20.16 rows expect the same text for the double and the float 0.1. The float's digits
  // stop after its seven significant ones and zeros follow, so the binary error of 0.1f must not
  // show.
  for (const auto& cs : cases) {
    std::string want = cs.want;
    std::string buf(want.size(), '#');
    recio::write_formatted(recio::internal_unit{buf.data(), buf.size(), 1}, recio::compile_format(cs.fmt),
                           std::span<const item>(cs.items));
    EXPECT_EQ(buf, want) << cs.fmt;
  }
  // 14A4 prints 14 four-byte values as their 56 bytes of text.
  std::int32_t text[14];
  // The sentence has 54 characters, and the resize below adds two dots to reach the 56 that
  // fourteen A4 fields print.
  const char* src = "The quick brown fox jumps over the lazy dog, at noon..";
  std::string full(src);
  full.resize(56, '.');
  for (int i = 0; i < 14; ++i) {
    // Packs four characters with the first in the low byte, by shifting rather than copying
    // memory, so the word is the same on a host of either byte order. "The " becomes 0x20656854.
    // The unsigned type keeps the shifts well defined.
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(full[4 * i + k]);
    text[i] = static_cast<std::int32_t>(v);
  }
  EXPECT_EQ(exact_record("(14A4)", {recio::array(text, 14)}, 56), full);
}

TEST(WriteFormatted, KindChecksAndFormatEnd) {
  std::int32_t i = 1;
  std::int16_t flag = 1;
  struct {
    const char* fmt;
    item value;
    // The expected number follows the kind of the value, not the descriptor it met: an integer
    // gives kind_integer under both F5.1 and L2, and a complex value counts as real.
    int number;
  } cases[] = {
      {"(F5.1)", recio::of(i), recio::err::kind_integer},
      {"(L2)", recio::of(i), recio::err::kind_integer},
      {"(I5)", recio::of(single_one), recio::err::kind_real},
      {"(L5)", recio::of(complex_pair), recio::err::kind_real},
      {"(I5)", recio::logical(flag), recio::err::kind_logical},
      {"(F5.1)", recio::chars("ab"), recio::err::kind_character},
      {"(I5)", recio::chars("ab"), recio::err::kind_character},
      {"('no data item')", recio::of(i), recio::err::kind_integer},  // no reversion point
      {"('no data item')", recio::of(two_d), recio::err::kind_real},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.fmt, {c.value}), c.number) << c.fmt;
  // A last group without a data item gives no reversion point: the third value fails.
  EXPECT_EQ(failure("(2(I2),'a',(2X))", {recio::of(i), recio::of(i), recio::of(i)}), recio::err::kind_integer);
  // The same format completes with two values, which shows that the failure above comes from the
  // third value finding no descriptor and not from the format itself.
  EXPECT_EQ(failure("(2(I2),'a',(2X))", {recio::of(i), recio::of(i)}), 0);
}

TEST(WriteFormatted, InternalUnits) {
  // I2 takes one value per pass, so each value starts a new record in the next 4-character
  // element, and the two columns left over become blanks.
  std::int32_t n[3] = {1, 2, 3};
  std::string buf(12, '#');
  recio::write_formatted(recio::internal_unit{buf.data(), 4, 3}, recio::compile_format("(I2)"),
                         {recio::array(n, 3)});
  EXPECT_EQ(buf, " 1   2   3  ");
  // Run-time format text, as the programs build it.
  std::int32_t a = 5, b = 51;
  // This array has no terminating null. The write fills it by length: the text takes 1 + 2 + 3 + 2
  // + 1 = 9 columns and the tenth is a blank, so it is read back with an explicit size.
  char fmt[10];
  recio::write_formatted(recio::internal_unit{fmt, 10, 1}, recio::compile_format("('(',I2,'x,i',I2,')')"),
                         {recio::of(a), recio::of(b)});
  EXPECT_EQ(std::string(fmt, 10), "( 5x,i51) ");

  // Running out of values before the format ends is no error: the statement stops at the second
  // I5.
  EXPECT_EQ(failure("(I5,I5)", {recio::of(a)}), 0);
  // The value fits its I5 field, but the five-column record does not fit a variable of four
  // characters.
  std::string small(4, ' ');
  try {
    recio::write_formatted(recio::internal_unit{small.data(), 4, 1}, recio::compile_format("(I5)"), {recio::of(a)});
    ADD_FAILURE() << "a record longer than its variable was accepted";
  } catch (const recio::run_error& e) {
    EXPECT_EQ(e.number(), recio::err::internal_overflow);
  }
  // More records than elements also overflow the variable; the records before stay written.
  std::string two(4, '#');
  try {
    recio::write_formatted(recio::internal_unit{two.data(), 2, 2}, recio::compile_format("(I2)"),
                           {recio::array(n, 3)});
    ADD_FAILURE() << "a third record went past the variable";
  } catch (const recio::run_error& e) {
    EXPECT_EQ(e.number(), recio::err::internal_overflow);
  }
  EXPECT_EQ(two, " 1 2");
}

TEST(WriteFormatted, ProgramLines) {
  // The length passed below is 7 + 21 + 7 + 6 = 41, the two I7 fields and the two literals.
  std::int32_t out_count = 95, in_count = 100;
  EXPECT_EQ(exact_record("(I7,' stations output from',I7,' input')", {recio::of(out_count), recio::of(in_count)}, 41),
            "     95 stations output from    100 input");
  float p = 0.5f;
  EXPECT_EQ(records("(2F10.3,' incorrect standard parallels,',' 33 & 45 will be used')", {recio::of(p), recio::of(p)}),
            (std::vector<std::string>{"      .500      .500 incorrect standard parallels, 33 & 45 will be used"}));
  std::int32_t r1 = 1, r2 = 9, u1 = 1, u2 = 1;
  EXPECT_EQ(records("(' start & end row',2I4,' or start & end column',2I4,' are incorrect')",
                    {recio::of(r1), recio::of(r2), recio::of(u1), recio::of(u2)}),
            (std::vector<std::string>{" start & end row   1   9 or start & end column   1   1 are incorrect"}));
  float post[8] = {512.25f, 4093.5f, 12.5f, 0.0f, -3.25f, 1.0f, 2.0f, 3.0f};
  // The text is passed as an array of two 4-character elements, so it uses both fields of 2a4 and
  // leaves the eight reals for 8f8.2.
  EXPECT_EQ(records("(2a4,8f8.2)", {recio::chars("STA00001", 4, 2), recio::array(post, 8)}),
            (std::vector<std::string>{"STA00001  512.25 4093.50   12.50     .00   -3.25    1.00    2.00    3.00"}));
  float xyz[3] = {1234.5f, -0.25f, 100.0f};
  EXPECT_EQ(records("(3F11.5)", {recio::array(xyz, 3)}),
            (std::vector<std::string>{" 1234.50000    -.25000  100.00000"}));
  // The two slashes after the text add two empty records, so one statement leaves three.
  std::int32_t count = 1500;
  EXPECT_EQ(records("(' THERE WERE ',I10,' DATA POINTS PROCESSED',/,/)", {recio::of(count)}),
            (std::vector<std::string>{" THERE WERE       1500 DATA POINTS PROCESSED", "", ""}));
}

TEST(WriteFormatted, ConsoleRecords) {
  screen s;
  std::int32_t count = 1500;
  recio::write_formatted(6, recio::compile_format("(' THERE WERE ',I10,' DATA POINTS PROCESSED',/,/)"),
                         {recio::of(count)});
  // The doubled backslash is a single one in the format. It holds the line open after the prompt,
  // as the expected text without a final line end and the flag checked last both show. In both
  // statements the leading blank of a record is used up as carriage control and does not appear on
  // the screen.
  recio::write_formatted(6, recio::compile_format("(' do you want to create a new standard file','(yes or no): ',\\)"),
                         {});
  EXPECT_EQ(s.out(),
            "THERE WERE       1500 DATA POINTS PROCESSED\r\n\r\n\r\n"
            "do you want to create a new standard file(yes or no): ");
  EXPECT_TRUE(recio::console_flags().continue_line);
}

TEST(WriteFormatted, FormatErrorEndsTheStatementAfterTheRecordsBefore) {
  screen s;
  std::int32_t one = 1;
  // compile_format returns normally despite the stray q: the error is raised by the write when it
  // gets there, after the slash has ended the first record. That is how the error can carry the
  // statement kind and the file CON.
  try {
    recio::write_formatted(6, recio::compile_format("(' x',I3/,q)"), {recio::of(one)});
    ADD_FAILURE() << "the format error was not raised";
  } catch (const recio::run_error& e) {
    EXPECT_EQ(e.number(), recio::err::fmt_unexpected);
    EXPECT_EQ(e.kind(), recio::stmt::write);
    EXPECT_EQ(e.file(), "CON");
  }
  // The record appears without a line end, since on the console that is put out only when another
  // record follows.
  EXPECT_EQ(s.out(), "x  1");
}

TEST(WriteFormatted, RecordBeyondEveryColumnFailsBeforeItGrows) {
  // Repeat counts multiplied through nested groups of moves, or a move to the last column, ask
  // for a record past column 2147483647: a format error before the record takes any memory,
  // with the records before it written.
  const struct {
    // The first row asks for 2147483647 cubed columns, about 9.9E+27, which overflows even 64-bit
    // arithmetic. The second asks for 4294967294. In the last two the move itself ends within the
    // limit, and the field or literal after it crosses the last column.
    const char* fmt;
    const char* screen;
  } cases[] = {
      {"(2147483647(2147483647(2147483647x)),3f10.3)", ""},
      {"(' ab',/,2147483647(2X),'c')", "ab"},
      {"(T2147483647,F3.0)", ""},
      {"(2147483647X,'c')", ""},
  };
  // Every row gets these values, even the two formats without a data item. There the oversized
  // move is met before the end of the format, so the column error is reported and not a kind
  // error.
  const float values[3] = {1.5f, 2.5f, 3.5f};
  for (const auto& c : cases) {
    screen s;
    // Stays 0 if the write completes, so a missing error shows up as a mismatch below.
    int number = 0;
    try {
      recio::write_formatted(6, recio::compile_format(c.fmt), {recio::array(values, 3)});
    } catch (const recio::run_error& e) {
      number = e.number();
    }
    EXPECT_EQ(number, recio::err::fmt_number_too_big) << c.fmt;
    EXPECT_EQ(s.out(), c.screen) << c.fmt;
  }
}

TEST(TextStatements, FailuresOfTheUnitAreLocatedAtTheStatement) {
  // A text statement on an unformatted connection fails with 6204, naming the statement and
  // the unit's file.
  recio::reset_run();
  suitetest::scratch_dir dir;
  const std::string path = dir / "u.bin";
  recio::open_file(9, path, recio::form::unformatted, recio::status::existing_or_new);
  const recio::format f = recio::compile_format("(I5)");
  std::int32_t v = 1;
  // The statements are held as plain function pointers, which only lambdas without captures
  // convert to, so the format and the variable are passed as arguments.
  const struct {
    recio::stmt kind;
    void (*run)(const recio::format&, std::int32_t&);
  } cases[] = {
      {recio::stmt::write, [](const recio::format& g, std::int32_t& x) { recio::write_formatted(9, g, {recio::of(x)}); }},
      {recio::stmt::write, [](const recio::format&, std::int32_t& x) { recio::write_list(9, {recio::of(x)}); }},
      {recio::stmt::read, [](const recio::format& g, std::int32_t& x) { (void)recio::read_formatted(9, g, {recio::of(x)}); }},
      {recio::stmt::read, [](const recio::format&, std::int32_t& x) { (void)recio::read_list(9, {recio::of(x)}); }},
  };
  // All four statements fail with the same number, so the kind is what tells a failing read from a
  // failing write. The file is the path given to open_file.
  for (const auto& c : cases) {
    try {
      c.run(f, v);
      ADD_FAILURE() << "a text statement on an unformatted connection was accepted";
    } catch (const recio::run_error& e) {
      EXPECT_EQ(e.number(), recio::err::wrong_form);
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(e.file(), path);
    }
  }
  // The reset comes while dir still exists, because unit 9 is connected to a file inside it and
  // dir is destroyed at the end of the test.
  recio::reset_run();
}

}  // namespace
