// List-directed reading (console replies and text files) and writing (exact record bytes).
#include "recio/list.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "recio/console.h"
#include "recio/errors.h"
#include "recio/files.h"
#include "recio/format.h"
#include "recio/output.h"
#include "recio/run.h"
#include "tests/support.h"

using namespace recio;

namespace {

using testsupport::error_of;

// Fixture for the console tests: start() supplies the text that unit 5 reads, out() returns what
// unit 6 has written, and TearDown ends the session through finish(). A test may call start()
// several times; each call begins with new input.
class ListConsole : public ::testing::Test, protected testsupport::console_on_buffers {
 protected:
  void TearDown() override { finish(); }
};

// Each row is one possible reply to a four-number prompt, read by a single statement. A repeat
// count may exceed the items left: in "2*5 3*7" the first two items take 5, the last two take 7,
// and the third 7 goes unused.
TEST_F(ListConsole, WindowReplies) {
  struct row {
    const char* input;
    // A wanted -1 means the item was left alone, since the array starts out filled with -1.
    std::int32_t want[4];
  } rows[] = {
      {"1 10 1 20\n", {1, 10, 1, 20}},
      {"1 10\n1 20\n", {1, 10, 1, 20}},   // the record's end is a blank
      {"1,10,,20\n", {1, 10, -1, 20}},    // a null value keeps the item
      {"1 10 1 20 99\n", {1, 10, 1, 20}},
      {"2*5 3*7\n", {5, 5, 7, 7}},
      {"0/\n", {0, -1, -1, -1}},          // the slash leaves the rest unchanged
      {"1 , 2\t,3,4\n", {1, 2, 3, 4}},    // blanks and one comma are one separator
      {",2,,4\n", {-1, 2, -1, 4}},       // a comma at the start is a null value
      {"3*,4\n", {-1, -1, -1, 4}},        // r* alone: r null values
      {"2* 9 /\n", {-1, -1, 9, -1}},
      {"1 2*3/ 4\n", {1, 3, 3, -1}},
      {"\n\n  7\n8 9 10\n", {7, 8, 9, 10}},
  };
  for (const auto& r : rows) {
    start(r.input);
    // Refilled for each row, so that values stored by an earlier reply can't pass for unchanged
    // items.
    std::int32_t v[4] = {-1, -1, -1, -1};
    // The prompt's leading blank is carriage control and doesn't show, and the closing backslash
    // keeps the line open, so the output compared below has neither that blank nor a line end.
    write_formatted(6, compile_format("(' enter start & end row and start & end column','(4 zeros to stop): ',\\)"),
                    {});
    // Number 0 stands for a read that raised no error.
    EXPECT_EQ(error_of([&] { read_list(5, {array(v, 4)}); }).number(), 0) << r.input;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], r.want[i]) << r.input << " item " << i;
    EXPECT_EQ(out(), "enter start & end row and start & end column(4 zeros to stop): ");
  }
}

// A read takes as many records as its items need and drops what is left of the last one. The third
// read shows the first half of this: 7 ends its record, so b comes from the next.
TEST_F(ListConsole, EachStatementStartsANewRecord) {
  start("1 10 1 20 99\n5 6\n7\n8\n");
  std::int32_t a = 0, b = 0;
  read_list(5, {of(a), of(b)});
  EXPECT_EQ(a, 1);
  read_list(5, {of(a), of(b)});  // the 1 20 99 are gone with their record
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 6);
  read_list(5, {of(a), of(b)});  // a value ending its record: the next starts on the next one
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 8);
  // All records are used up by now. With takes::end the end of input comes back as -1 instead of
  // being raised as an error.
  EXPECT_EQ(read_list(5, {of(a)}, takes::end), -1);
}

// The same end of input is met in two ways: a statement with takes::end returns -1, one without it
// raises end_of_file. Each form gets its own start(), so both meet the end from the same state.
TEST_F(ListConsole, EndOfInput) {
  start("\x1a\n");
  std::int32_t v[4] = {-1, -1, -1, -1};
  EXPECT_EQ(read_list(5, {array(v, 4)}, takes::end), -1);
  EXPECT_EQ(v[0], -1);
  start("\x1a\n");
  run_error e = error_of([&] { read_list(5, {array(v, 4)}); });
  EXPECT_EQ(e.number(), err::end_of_file);
  EXPECT_EQ(e.kind(), stmt::read);
  EXPECT_EQ(e.file(), "CON");
  // Mid-statement: the values read so far stay.
  start("1 2\n");
  EXPECT_EQ(read_list(5, {array(v, 4)}, takes::end), -1);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(v[2], -1);
  start("1 2\n");
  e = error_of([&] { read_list(5, {array(v, 4)}); });
  EXPECT_EQ(e.number(), err::end_of_file);
  // The search for the closing apostrophe runs on past the record's end, so what it meets is the
  // end of input and not a malformed constant.
  start("'abc\n");  // a character constant still open at the end
  char t[4];
  EXPECT_EQ(read_list(5, {chars(t, 4)}, takes::end), -1);
}

// One statement reads three records into twelve items. A record's end inside a character constant
// adds nothing, so 'ab and cd' join to abcd, while inside a complex constant it may follow the
// comma.
TEST_F(ListConsole, ValuesOfEveryKind) {
  start(
      "1.5E2 12345 -7 .T. f 'it''s' 'ab\n"
      "cd' ( 1.5 , -2 ) (3,\n"
      "4) 'toolongtext' 'x' #ff\n");
  float r = 0;
  double r2 = 0;
  std::int8_t small = 0;
  // The two logicals start at the opposite of what they will read, so a skipped item would show.
  std::int32_t l1 = 0, l2 = 1;
  // Lengths chosen against the constants: it's gets two blanks to fill six characters, and
  // toolongtext is cut to four.
  char s1[6], s2[4], s3[4], s4[4];
  std::complex<float> c1;
  std::complex<double> c2;
  std::int32_t hex = 0;
  ASSERT_EQ(read_list(5, {of(r), of(r2), of(small), logical(l1), logical(l2), chars(s1, 6), chars(s2, 4), of(c1),
                          of(c2), chars(s3, 4), chars(s4, 4), of(hex)}),
            0);
  EXPECT_EQ(r, 150.0f);
  EXPECT_EQ(r2, 12345.0);  // no implied fraction
  EXPECT_EQ(small, -7);
  EXPECT_EQ(l1, 1);
  EXPECT_EQ(l2, 0);
  EXPECT_EQ(std::string(s1, 6), "it's  ");
  EXPECT_EQ(std::string(s2, 4), "abcd");  // over the record's end
  EXPECT_EQ(c1, std::complex<float>(1.5f, -2.0f));
  EXPECT_EQ(c2, std::complex<double>(3.0, 4.0));
  EXPECT_EQ(std::string(s3, 4), "tool");
  EXPECT_EQ(std::string(s4, 4), "x   ");
  EXPECT_EQ(hex, 255);
}

// The failure depends on the target as well as the text: x is int_bad_char for an integer but
// logical_bad for a logical, and 1.5 is refused only where a complex value is expected. 3000000000
// is well formed but above 2147483647, the largest 32-bit integer.
TEST_F(ListConsole, WrongFormsAndCounts) {
  std::int32_t i = 0, l = 0;
  float f = 0;
  char c[4];
  std::complex<float> z;
  struct row {
    const char* input;
    item target;
    int failure;
  } rows[] = {
      {"0*5", of(i), err::repeat_below_one},
      {"2*3*4", of(i), err::repeat_twice},
      {"'12'", of(i), err::list_not_plain},
      {"(1,2)", of(f), err::list_not_plain},
      {"1.5", of(z), err::list_not_plain},
      {"'1.5'", of(z), err::list_not_plain},
      {"(1.5)", of(z), err::list_no_comma},
      {"abc", chars(c, 4), err::list_not_quoted},
      {"x", of(i), err::int_bad_char},
      {"3000000000", of(i), err::int_overflow},
      {"1.5.", of(f), err::real_bad_char},
      {"1.5E", of(f), err::real_bad_char},  // an exponent letter or sign needs its digits
      {"1.5d+", of(f), err::real_bad_char},
      {"1.5-", of(f), err::real_bad_char},
      {"x", logical(l), err::logical_bad},
  };
  for (const auto& r : rows) {
    start(std::string(r.input) + "\n");
    const run_error e = error_of([&] { read_list(5, {r.target}); });
    EXPECT_EQ(e.number(), r.failure) << r.input;
    EXPECT_EQ(e.kind(), stmt::read) << r.input;
  }
}

class ListFile : public ::testing::Test {
 protected:
  void TearDown() override { reset_run(); }
  // Returns the exact bytes that body writes to unit 11. The file is read after the close, so the
  // last record's end is included. Calls within one test share out.txt, so the comparisons also
  // require that nothing of an earlier call's output remains.
  std::string written(const std::function<void()>& body) {
    const std::string path = dir / "out.txt";
    // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and can't be
    // used in a function that returns a string.
    EXPECT_NO_THROW(open_file(11, path, form::text, status::existing_or_new));
    body();
    close_file(11);
    return testsupport::read_file(path);
  }
  testsupport::scratch_dir dir;
};

// The second record fails at its second item: 3 is stored, then x is refused as an integer. The
// last check makes sure that reading and closing leave the file's bytes as they were.
TEST_F(ListFile, ReadsRecordsAndLocatesFailures) {
  const std::string path = dir / "in.txt";
  testsupport::write_file(path, "1 2\r\n3, x\r\n");
  ASSERT_NO_THROW(open_file(9, path, form::text, status::existing));
  std::int32_t v[2] = {};
  read_list(9, {array(v, 2)});
  EXPECT_EQ(v[1], 2);
  const run_error e = error_of([&] { read_list(9, {array(v, 2)}); });
  EXPECT_EQ(e.number(), err::int_bad_char);
  EXPECT_EQ(v[0], 3);  // stored before the failure
  EXPECT_NE(e.file().find("in.txt"), std::string::npos);
  close_file(9);
  EXPECT_EQ(testsupport::read_file(path), "1 2\r\n3, x\r\n");
}

// The rows follow from a few rules: a record begins with a blank and holds 80 columns, an integer
// of any size takes 11, a blank precedes a number or logical that follows a number, and text is
// set directly against its neighbours. So 1234 comes after 1 + 7 blanks.
TEST_F(ListFile, WritesWidthsAndSpacing) {
  const std::string t40(40, 'a'), t32(32, 'b'), t6(6, 'c'), t100(100, 'd');
  const std::string b10(10, ' ');
  struct row {
    const char* what;
    std::function<void()> body;
    std::string bytes;
  } rows[] = {
      {"integer then text", [] { write_list(11, {of(std::int32_t{1234}), chars("abc")}); },
       std::string(8, ' ') + "1234abc\r\n"},
      {"two integers", [] { write_list(11, {of(std::int32_t{1}), of(std::int32_t{2})}); },
       " " + b10 + "1" + " " + b10 + "2\r\n"},
      {"texts of 40, 32, 6", [&] { write_list(11, {chars(t40), chars(t32), chars(t6)}); },
       " " + t40 + t32 + t6 + "\r\n"},
      {"no items", [] { write_list(11, {}); }, " \r\n"},
      {"text then number", [] { write_list(11, {chars("n="), of(std::int16_t{-5})}); },
       " n=" + std::string(9, ' ') + "-5\r\n"},
      {"number, logical", [] { write_list(11, {of(std::int8_t{5}), logical(std::int32_t{1})}); },
       " " + b10 + "5 T\r\n"},
      {"seven integers: the seventh starts a record with its blanks",
       [] {
         // Six integers fill 1 + 11 + 5 * 12 = 72 columns. The seventh needs 12 more, which would
         // pass 80, so it moves to a new record and keeps its separating blank after the record's
         // own.
         const std::int32_t v[7] = {1, 2, 3, 4, 5, 6, 7};
         write_list(11, {array(v, 7)});
       },
       " " + b10 + "1 " + b10 + "2 " + b10 + "3 " + b10 + "4 " + b10 + "5 " + b10 + "6\r\n" + "  " + b10 + "7\r\n"},
      {"a long text continues in records beginning with a blank", [&] { write_list(11, {chars(t100)}); },
       std::string(" ").append(79, 'd').append("\r\n ").append(21, 'd').append("\r\n")},
      {"a text after numbers fills the free columns",
       [] {
         // The six numbers leave 80 - 72 = 8 columns, which take abcdefgh; unlike a number, a text
         // is split, and ij continues after the next record's blank.
         const std::int32_t v[6] = {1, 2, 3, 4, 5, 6};
         write_list(11, {array(v, 6), chars("abcdefghij")});
       },
       " " + b10 + "1 " + b10 + "2 " + b10 + "3 " + b10 + "4 " + b10 + "5 " + b10 + "6abcdefgh\r\n ij\r\n"},
      {"two statements", [] {
         // Written as a difference because 2147483648 doesn't fit a 32-bit int. With its sign the
         // value fills all 11 columns.
         write_list(11, {of(std::int32_t{-2147483647 - 1})});
         write_list(11, {chars("x")});
       },
       " -2147483648\r\n x\r\n"},
  };
  for (const auto& r : rows) EXPECT_EQ(written(r.body), r.bytes) << r.what;
}

// Here p is the decimal exponent with 10^(p-1) <= |value| < 10^p. The fixed form is expected for p
// from 1 to 7 and the exponent form outside that range, in 15 columns for a single and 24 for a
// double.
TEST_F(ListFile, WritesRealsWithTheirEFChoice) {
  struct row {
    const char* what;
    bool single;
    double value;
    std::string field;  // after the record's first blank
  } rows[] = {
      {"1.0f", true, 1.0, "       1.000000"},
      {"-2.5f", true, -2.5, "      -2.500000"},
      {"1234567.0f (p = 7)", true, 1234567.0, " 1234567.000000"},
      {"12345678.0f (p = 8)", true, 12345678.0, "   1.234568E+07"},
      {"0.5f (p = 0)", true, 0.5, "   5.000000E-01"},
      {"9.9999999f rounds to p = 2", true, 9.9999999, "      10.000000"},
      {"1.0E30f", true, 1.0e30, "   1.000000E+30"},
      {"1.0", false, 1.0, "       1.000000000000000"},
      {"0.1", false, 0.1, "  1.000000000000000E-001"},
      {"1.0E200", false, 1.0e200, "  1.000000000000000E+200"},
      {"12345678.0 (p = 8)", false, 12345678.0, "  1.234567800000000E+007"},
      {"infinity", true, std::numeric_limits<double>::infinity(), "  1#INF........"},
  };
  for (const auto& r : rows) {
    // The conversion itself turns 9.9999999 into 10: singles just below 10 are about 0.00000095
    // apart, so 10 is the nearest. That is why the row expects p = 2.
    const float f = static_cast<float>(r.value);
    const item it = r.single ? of(f) : of(r.value);
    EXPECT_EQ(written([&] { write_list(11, {it}); }), " " + r.field + "\r\n") << r.what;
  }

  const std::complex<float> z(1.0f, -2.0f);
  EXPECT_EQ(written([&] { write_list(11, {of(z)}); }), " (       1.000000,      -2.000000)\r\n");
  // Each part chooses its form by itself: 0.5 has p = 0 and takes the exponent form, 3.0 has p = 1
  // and stays fixed.
  const std::complex<float> w(0.5f, 3.0f);
  EXPECT_EQ(written([&] { write_list(11, {of(w), of(w)}); }),
            " (   5.000000E-01,       3.000000) (   5.000000E-01,       3.000000)\r\n");
}

// In a file the first record would begin with 8 blanks; here the first is used up as carriage
// control, leaving 7. The line break comes before the second record, not after each one, so the
// output ends right after next.
TEST_F(ListConsole, WriteOnTheConsoleStartsInTheFirstColumn) {
  start("");
  write_list(6, {of(std::int32_t{1234}), chars("abc")});
  write_list(6, {chars("next")});
  EXPECT_EQ(out(), std::string(7, ' ') + "1234abc\r\nnext");
}

}  // namespace
