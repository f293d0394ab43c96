// Formats that ask the interpreter for a huge number of group passes or a huge record: the
// statement ends quickly and exactly as the full walk would have ended it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "recio/recio.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct write_case {
  const char* text;
  int values;         // how many copies of the integer 5 the statement writes
  const char* record; // the first record, trailing blanks cut; nullptr when it fails
  int error;          // the failure number, 0 for none
};

std::string failure_text(int number) {
  std::string s = std::to_string(number);
  s.insert(s.begin(), 'F');
  return s;
}

// Writes into a 40-character variable; returns the record without trailing blanks, or the
// failure number as text after "F".
std::string write_one(const char* text, int values) {
  recio::reset_run();
  char rec[2][40];
  std::memset(rec, '#', sizeof rec);
  const recio::internal_unit into{&rec[0][0], sizeof rec[0], 2};
  const recio::format f = recio::compile_format(text);
  const std::int32_t fives[3] = {5, 5, 5};
  try {
    recio::write_formatted(into, f, {recio::array(fives, static_cast<std::size_t>(values))});
  } catch (const recio::run_error& e) {
    return failure_text(e.number());
  }
  std::string s(rec[0], sizeof rec[0]);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

TEST(FormatWalk, HugeRepeatsOfBodiesThatChangeNothingFurtherEndAtOnce) {
  const write_case cases[] = {
      // Settings only: the last pass's settings hold afterwards.
      {"(44(S4(664(S4(44(S4(664(S)))))))))", 0, "", 0},
      {"(44(S4(664(S4(44(S4(664(S)))))),I3)", 1, "  5", 0},
      {"(2147483647(2147483647(SP)),I3)", 1, " +5", 0},
      {"(2147483647(SP,SS),I3)", 1, "  5", 0},
      {"(2147483647(2147483647(SS,SP,BZ,BN,2P)),I3)", 1, " +5", 0},
      // Colons and keep-line items among the settings: no effect while values remain, and the
      // final scan stops at the first colon.
      {"(I3,2147483647(2147483647(:,SP)),I3)", 2, "  5 +5", 0},
      {"(I3,2147483647(2147483647(\\,SP)))", 1, "  5", 0},
      // Moves that come back to their column on every pass.
      {"(T5,2147483647(2147483647(TL1,TR1)),'x')", 0, "    x", 0},
      {"(2147483647(2147483647(T3)),'x')", 0, "  x", 0},
      {"(T9,2147483647(TL1),'x')", 0, "x", 0},
      // Moves that go on forward: the passes add up.
      {"(3(2X),'x')", 0, "      x", 0},
      {"(5(TR2,TL1),'x')", 0, "     x", 0},
      {"(T3,4(TR3,T2),'x')", 0, " x", 0},
      {"('ab',2(TL5,3X),'x')", 0, "ab x", 0},
      {"(2147483647(2147483647(1X)))", 0, "", 0},
      // Moves that go back: the passes stop at the first column or at what the body sets.
      {"(T30,2147483647(2147483647(TL1)),'x')", 0, "x", 0},
      {"(T30,2147483647(TR1,TL2),'x')", 0, "x", 0},
      {"(T30,2147483647(2147483647(TL3,TR1),T5),'x')", 0, "    x", 0},
      {"(2147483647(2147483647(TR9)),2147483647(2147483647(TL1)),'x')", 0, "x", 0},
      {"(I3,2000000000(2000000000(TL1)),'x')", 1, "x 5", 0},
      // Settings among the moves are left as the body's last ones set them.
      {"(2147483647(SP,TR1,SS,TL1),I3)", 1, "  5", 0},
      {"(2147483647(SS,TL1,SP),I3)", 1, " +5", 0},
      {"(2147483647(2147483647(1X)),'x')", 0, nullptr, 6600},
      {"(821822(65(161X)1X))", 0, "", 0},
      // A body with data items is walked pass by pass as before.
      {"(3(I2))", 3, " 5 5 5", 0},
      {"(2147483647(I2,SP))", 3, " 5+5+5", 0},
      // Reversion to a group of settings and data items.
      {"(I2,(SP,I2))", 3, " 5+5", 0},
  };
  for (const write_case& c : cases) {
    const auto start = clock_type::now();
    const std::string got = write_one(c.text, c.values);
    const auto took = clock_type::now() - start;
    EXPECT_EQ(got, c.error ? failure_text(c.error) : std::string(c.record)) << c.text;
    EXPECT_LT(took, std::chrono::seconds(2)) << c.text;
  }
}

TEST(FormatWalk, InternalRecordBeyondItsVariableFailsWithoutBuildingIt) {
  const write_case cases[] = {
      {"(2000000000X,'a')", 0, nullptr, 6600},
      {"(I2000000000)", 1, nullptr, 6600},
      {"(I2000000000.1999999999)", 1, nullptr, 6600},  // the zeros of m are never built
      {"(Z2000000000)", 1, nullptr, 6600},
      {"(T2000000000,I3)", 1, nullptr, 6600},
      // Trailing moves beyond the variable add nothing.
      {"('ab',2000000000X)", 0, "ab", 0},
      {"(40X,'')", 0, "", 0},
      {"(39X,'a')", 0, "                                       a", 0},
      {"(40X,'a')", 0, nullptr, 6600},
      {"(TR50,'a',TL1,'b')", 0, nullptr, 6600},
      {"('xy',TR50,'a',T1,'b',/,'c')", 0, nullptr, 6600},
      // A long run of literals stops at the first one that overruns.
      {"(2000000000(2000000000('abc')))", 0, nullptr, 6600},
  };
  for (const write_case& c : cases) {
    const auto start = clock_type::now();
    EXPECT_EQ(write_one(c.text, c.values), c.error ? failure_text(c.error) : std::string(c.record))
        << c.text;
    EXPECT_LT(clock_type::now() - start, std::chrono::seconds(2)) << c.text;
  }
}

TEST(FormatWalk, OverlongFieldFailsBeforeALaterValueIsChecked) {
  // The record is known to be too long for its variable at the field that overruns it.
  recio::reset_run();
  char rec[10];
  const recio::internal_unit into{rec, sizeof rec, 1};
  const recio::format f = recio::compile_format("(I20,F5.1)");
  const std::int32_t ints[2] = {1, 2};
  int number = 0;
  try {
    recio::write_formatted(into, f, {recio::array(ints, 2)});
  } catch (const recio::run_error& e) {
    number = e.number();
  }
  EXPECT_EQ(number, recio::err::internal_overflow);
}

TEST(FormatWalk, InputMovesThatStopAtTheRecordEndEndTheirGroup) {
  struct read_case {
    const char* text;
    const char* record;
    std::int32_t value;
  };
  const read_case cases[] = {
      {"(2147483647(2147483647(TR1)),TL2,I2)", "   42", 42},
      {"(2147483647(2147483647(1X)),T2,I2)", "  7  ", 7},
      {"(T3,2147483647(TL1,TR1),I2)", "  13 ", 13},
      {"(T20,2147483647(3X),T1,I3)", "123  ", 123},
  };
  for (const read_case& c : cases) {
    recio::reset_run();
    char rec[5];
    std::memcpy(rec, c.record, 5);
    const recio::internal_unit from{rec, 5, 1};
    std::int32_t v = -1;
    const auto start = clock_type::now();
    recio::read_formatted(from, recio::compile_format(c.text), {recio::of(v)});
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_LT(clock_type::now() - start, std::chrono::seconds(2)) << c.text;
  }
}

}  // namespace
