// Formatted reading from character variables, text files and the console.
#include "recio/input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "recio/console.h"
#include "recio/errors.h"
#include "recio/files.h"
#include "recio/output.h"
#include "recio/run.h"
#include "tests/support.h"

using namespace recio;

namespace {

// Records held as an array of equal-length character variables (shorter lines blank padded).
struct records {
  explicit records(std::vector<std::string> lines, std::size_t len = 0) {
    for (const auto& l : lines) len = std::max(len, l.size());
    if (len == 0) len = 1;
    for (auto& l : lines) {
      l.resize(len, ' ');
      text += l;
    }
    unit = {text.data(), len, lines.size()};
  }
  std::string text;
  internal_unit unit{};
};

int read_from(const records& r, const char* fmt, std::initializer_list<item> items, takes t = takes::nothing) {
  return read_formatted(r.unit, compile_format(fmt), items, t);
}

// The run_error a statement throws (number 0 when it does not throw).
using testsupport::error_of;

TEST(FormattedRead, IntegerFieldsBlanksAndComma) {
  std::int32_t a = 0, b = 0;
  read_from(records({"  -12"}), "(I5)", {of(a)});
  EXPECT_EQ(a, -12);
  read_from(records({" 1 2 "}), "(I5)", {of(a)});
  EXPECT_EQ(a, 12);
  read_from(records({" 1 2 "}), "(BZ,I5)", {of(a)});
  EXPECT_EQ(a, 1020);
  read_from(records({" 1 2  1 2 "}), "(BZ,I5,BN,I5)", {of(a), of(b)});
  EXPECT_EQ(a, 1020);
  EXPECT_EQ(b, 12);
  read_from(records({"12,34"}), "(I5,I5)", {of(a), of(b)});  // the comma ends the first field
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 34);
  read_from(records({"7"}), "(I5,I5)", {of(a), of(b)});  // the record's end cuts the field
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 0);
}

TEST(FormattedRead, RealFields) {
  struct row {
    const char* text;
    const char* fmt;
    double value;
  } rows[] = {
      {"12345", "(F10.3)", 12.345}, {"1.5", "(F10.3)", 1.5},     {"1.5E2", "(F10.3)", 150.0},
      {"1.5+2", "(F10.3)", 150.0},  {"", "(F10.3)", 0.0},        {"1234", "(G5.0)", 1234.0},
      {"12.5", "(g5.0)", 12.5},     {"  25", "(2P,F4.0)", 0.25}, {"2.5E1", "(2PE10.2)", 25.0},
      {"1.5,", "(D10.2)", 1.5},
  };
  for (const auto& r : rows) {
    float f = -1;
    double d = -1;
    read_from(records({r.text}), r.fmt, {of(f)});
    read_from(records({r.text}), r.fmt, {of(d)});
    EXPECT_FLOAT_EQ(f, static_cast<float>(r.value)) << r.text << " " << r.fmt;
    EXPECT_DOUBLE_EQ(d, r.value) << r.text << " " << r.fmt;
  }
  std::complex<float> c;
  read_from(records({"  1.5-2.25"}), "(2F5.2)", {of(c)});
  EXPECT_EQ(c, std::complex<float>(1.5f, -2.25f));
}

TEST(FormattedRead, CharacterLogicalAndHex) {
  char big[50];
  std::memset(big, 'x', sizeof big);
  read_from(records({""}, 1), "(A)", {chars(big, 50)});
  EXPECT_EQ(std::string(big, 50), std::string(50, ' '));
  char yn[3];
  for (const auto& [text, want] : {std::pair{"NO", "NO "}, {"yes", "yes"}, {"yesterday", "yes"}}) {
    // A file line is cut at its end; a character variable is its whole length.
    read_from(records({text}, std::strlen(text)), "(A)", {chars(yn, 3)});
    EXPECT_EQ(std::string(yn, 3), want) << text;
  }
  char name[8];
  read_from(records({"abc"}, 3), "(A5)", {chars(name, 5)});  // beyond an internal record: blanks
  EXPECT_EQ(std::string(name, 5), "abc  ");
  std::int32_t flags[2] = {5, 5};
  read_from(records({" .T  f"}), "(2L3)", {logical(flags[0], 2)});
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 0);
  std::int32_t word = 0;
  read_from(records({"abcd"}), "(A4)", {of(word)});  // A fills the bytes of any item
  EXPECT_EQ(word, 0x64636261);  // least significant byte first on every host
  float one = 0;
  read_from(records({"3F800000"}), "(Z8)", {of(one)});
  EXPECT_EQ(one, 1.0f);
  read_from(records({"4142"}), "(Z)", {chars(name, 2)});
  EXPECT_EQ(std::string(name, 2), "AB");
}

TEST(FormattedRead, PositioningWithinTheRecord) {
  struct row {
    const char* fmt;
    const char* got;
  } rows[] = {
      {"(T4,A2)", "de"},
      {"(T4,TL2,A1)", "b"},
      {"(T2,TL5,A1)", "a"},    // TL stops at the record's start
      {"(3X,A1)", "d"},
      {"(TR2,A1)", "c"},
      {"(20X,TL1,A1)", "f"},   // X stops at the record's end, so TL1 backs onto its last character
      {"(T20,A1)", " "},       // T may go beyond it: nothing left to take
      {"(T20,TL17,A1)", "c"},
  };
  for (const auto& r : rows) {
    char c[2] = {'?', '?'};
    const std::size_t n = std::strlen(r.got);
    read_from(records({"abcdef"}, 6), r.fmt, {chars(c, n)});
    EXPECT_EQ(std::string(c, n), r.got) << r.fmt;
  }
}

TEST(FormattedRead, SlashReversionAndTheRestOfTheRecord) {
  const records three({"1 2", "3 4", "5 6"});
  std::int32_t v[4] = {};
  read_from(three, "(I2/I2)", {array(v, 2)});
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 3);
  read_from(three, "(I2)", {array(v, 3)});  // reversion takes one record per value
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 3);
  EXPECT_EQ(v[2], 5);
  read_from(three, "(2I2)", {array(v, 3)});  // the second record's rest is skipped
  EXPECT_EQ(v[2], 3);
  std::int32_t w = 0;
  read_from(three, "(I2,/)", {of(w)});  // a slash in the final scan still moves on
  EXPECT_EQ(w, 1);
  EXPECT_EQ(read_from(records({"1"}), "(I2,/)", {of(w)}, takes::end), -1);
}

TEST(FormattedRead, EndOfFileTakenOrEndingTheRun) {
  const records two({"11", "22"});
  std::int32_t v[3] = {0, 0, 99};
  EXPECT_EQ(read_from(two, "(I2)", {array(v, 3)}, takes::end), -1);
  EXPECT_EQ(v[0], 11);  // read before the end: new values
  EXPECT_EQ(v[1], 22);
  EXPECT_EQ(v[2], 99);  // not reached: old value
  const run_error e = error_of([&] { read_from(two, "(I2)", {array(v, 3)}); });
  EXPECT_EQ(e.number(), err::end_of_file);
  EXPECT_EQ(e.kind(), stmt::read);
  EXPECT_EQ(read_from(two, "(I2)", {array(v, 2)}, takes::end), 0);
}

// An exponent is a letter E or D (either case) with an optional sign, or a sign alone, and then
// at least one digit. A field that its width cuts off behind the letter or the sign is not a
// number; under BZ the blanks right after the letter are dropped, any other blank is a zero
// digit. Each field is read into a 32-bit and a 64-bit real, under planned and general formats.
TEST(FormattedRead, ExponentsNeedTheirDigits) {
  struct row {
    const char* text;
    const char* fmt;
    double value;  // when failure is 0
    int failure;
  } rows[] = {
      {"1.5E", "(F8.2)", 0, err::real_bad_char},
      {"1.5E+", "(F8.2)", 0, err::real_bad_char},
      {"1.5e-", "(F8.2)", 0, err::real_bad_char},
      {"1.5-", "(F8.2)", 0, err::real_bad_char},
      {"1.5+    ", "(F8.2)", 0, err::real_bad_char},
      {"15d", "(F8.2)", 0, err::real_bad_char},
      {"15D+", "(E8.2)", 0, err::real_bad_char},
      {"  1.5E  ", "(D8.2)", 0, err::real_bad_char},   // blanks ignored: nothing follows E
      {"1.5E,2", "(G8.2)", 0, err::real_bad_char},     // the comma ends the field behind E
      {"1.5E2", "(F8.2)", 150.0, 0},
      {"-1.5E+2", "(F8.2)", -150.0, 0},
      {"1.5+2", "(E8.2)", 150.0, 0},
      {"1.5d-1", "(D8.2)", 0.15, 0},
      {"15d-1", "(F8.2)", 0.015, 0},                   // implied point: .15 x 10^-1
      {"1.5E 1 ", "(F7.2)", 15.0, 0},
      {"1.5E 1 ", "(BZ,F7.2)", 1.5e10, 0},             // a trailing blank is a zero digit
      {"1.5E 1", "(BZ,F7.2)", 15.0, 0},                // the blank after E is dropped
      {"1.5E    ", "(BZ,F8.2)", 0, err::real_bad_char}, // blanks after E dropped: no digit
      {"1.5E+   ", "(BZ,F8.2)", 1.5, 0},               // E+000
      {"1.5-    ", "(BZ,F8.2)", 1.5, 0},               // -000
      {"15d     ", "(BZ,F8.2)", 0, err::real_bad_char},
      {"0E5", "(F8.2)", 0.0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string("\"") + r.text + "\" " + r.fmt);
    float f = -1;
    double d = -1;
    EXPECT_EQ(error_of([&] { read_from(records({r.text}), r.fmt, {of(f)}); }).number(), r.failure);
    EXPECT_EQ(error_of([&] { read_from(records({r.text}), r.fmt, {of(d)}); }).number(), r.failure);
    if (r.failure == 0) {
      EXPECT_FLOAT_EQ(f, static_cast<float>(r.value));
      EXPECT_DOUBLE_EQ(d, r.value);
    }
  }
}

TEST(FormattedRead, FailuresEndTheStatementLocated) {
  std::int32_t i = 0, flag = 0;
  float f = 0;
  char c[4];
  struct row {
    const char* text;
    const char* fmt;
    item target;
    int failure;
  } rows[] = {
      {"1", "(' x',I2)", of(i), err::literal_on_input},
      {"1", "(I2,' x')", of(i), err::literal_on_input},  // also in the final scan
      {"1", "(F5.1)", of(i), err::kind_integer},
      {"T", "(I2)", logical(flag), err::kind_logical},
      {"ab", "(I2)", chars(c, 2), err::kind_character},
      {"1.5", "(I3)", of(f), err::kind_real},
      {"1.5", "(I3)", of(i), err::int_bad_char},
      {"1a", "(I3)", of(i), err::int_bad_char},
      {"9999999999", "(I10)", of(i), err::int_overflow},
      {"1.5x", "(F5.1)", of(f), err::real_bad_char},
      {"..5", "(F5.1)", of(f), err::real_second_point},
      {"1E40", "(E5.1)", of(f), err::real_overflow},
      {"X", "(L1)", logical(flag), err::logical_bad},
      {"XY", "(Z2)", of(i), err::hex_bad},
      {"1", "(I2,I2)", chars(c, 1), err::kind_character},
      {"1", "(i5,,i6)", of(i), err::fmt_unexpected},
  };
  for (const auto& r : rows) {
    const run_error e = error_of([&] { read_from(records({r.text}), r.fmt, {r.target}); });
    EXPECT_EQ(e.number(), r.failure) << r.text << " " << r.fmt;
    EXPECT_EQ(e.kind(), stmt::read) << r.fmt;
  }
}

class TextFileRead : public ::testing::Test {
 protected:
  void TearDown() override { reset_run(); }
  testsupport::scratch_dir dir;
};

TEST_F(TextFileRead, LinesRecordsAndEndOfFile) {
  const std::string path = dir / "values.txt";
  // CR LF, LF alone and a last line without a line end are all records.
  testsupport::write_file(path, "  12  1.5\r\n  34\n\x1a 56");
  ASSERT_NO_THROW(open_file(9, path, form::text, status::existing));
  const format f = compile_format("(I4,F5.1)");
  std::int32_t n = 0;
  float x = 0;
  EXPECT_EQ(read_formatted(9, f, {of(n), of(x)}), 0);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(x, 1.5f);
  EXPECT_EQ(read_formatted(9, f, {of(n)}), 0);
  EXPECT_EQ(n, 34);
  char z[4];
  EXPECT_EQ(read_formatted(9, compile_format("(A)"), {chars(z, 4)}), 0);  // control-Z is a character
  EXPECT_EQ(std::string(z, 4), "\x1a 56");
  EXPECT_EQ(read_formatted(9, f, {of(n)}, takes::end), -1);
  close_file(9);
  EXPECT_EQ(testsupport::read_file(path), "  12  1.5\r\n  34\n\x1a 56");  // input left as it was

  ASSERT_NO_THROW(open_file(9, path, form::text, status::existing));
  const run_error e = error_of([&] { read_formatted(9, compile_format("(A/A/A/A)"), {chars(z, 1, 4)}); });
  EXPECT_EQ(e.number(), err::end_of_file);
  EXPECT_EQ(e.kind(), stmt::read);
  EXPECT_NE(e.file().find("values.txt"), std::string::npos);
  testsupport::write_file(dir / "bad.txt", "abc\n");
  ASSERT_NO_THROW(open_file(10, dir / "bad.txt", form::text, status::existing));
  const run_error bad = error_of([&] { read_formatted(10, f, {of(n)}); });
  EXPECT_EQ(bad.number(), err::int_bad_char);
  EXPECT_NE(bad.file().find("bad.txt"), std::string::npos);
}

// Console replies through a console on buffers.
class ConsoleRead : public ::testing::Test, protected testsupport::console_on_buffers {
 protected:
  void TearDown() override { finish(); }
};

TEST_F(ConsoleRead, ReplyAfterAKeptPromptAndAfterAnEndedLine) {
  start("yes\nsecond line\n\nlast\n");
  write_formatted(6, compile_format("(' create a new file? ',\\)"), {});
  char reply[3];
  read_formatted(5, compile_format("(A)"), {chars(reply, 3)});
  EXPECT_EQ(std::string(reply, 3), "yes");
  flush_console();
  EXPECT_EQ(con->out, "create a new file? ");  // the reply stays on the prompt's line
  EXPECT_FALSE(console_flags().line_open);

  write_formatted(6, compile_format("(' done')"), {});
  read_formatted(5, compile_format("(A)"), {chars(reply, 3)});  // an open line is ended first
  flush_console();
  EXPECT_EQ(con->out, "create a new file? done\r\n");
  EXPECT_EQ(std::string(reply, 3), "sec");

  // A statement needing no characters still consumes one line.
  read_formatted(5, compile_format("(A)"), {});
  read_formatted(5, compile_format("(A)"), {chars(reply, 3)});
  EXPECT_EQ(std::string(reply, 3), "las");
  EXPECT_EQ(read_formatted(5, compile_format("(A)"), {chars(reply, 3)}, takes::end), -1);
}

TEST_F(ConsoleRead, WholeLineRepliesUnderA) {
  start("\nNO\nyesterday\n");
  const format a = compile_format("(A)");
  char name[50];
  std::memset(name, 'x', sizeof name);
  read_formatted(5, a, {chars(name, 50)});
  EXPECT_EQ(std::string(name, 50), std::string(50, ' '));
  char yn[3];
  read_formatted(5, a, {chars(yn, 3)});
  EXPECT_EQ(std::string(yn, 3), "NO ");
  read_formatted(5, a, {chars(yn, 3)});
  EXPECT_EQ(std::string(yn, 3), "yes");
}

TEST_F(ConsoleRead, ControlZLineIsTheEndOfInput) {
  start("\x1a\n12\n");
  std::int32_t n = 5;
  EXPECT_EQ(read_formatted(5, compile_format("(I4)"), {of(n)}, takes::end), -1);
  EXPECT_EQ(n, 5);
  start("\x1a\n");
  const run_error e = error_of([&] { read_formatted(5, compile_format("(I4)"), {of(n)}); });
  EXPECT_EQ(e.number(), err::end_of_file);
  EXPECT_EQ(e.file(), "CON");
}

// A 32-bit value edited under E15.7 and F forms reads back as the 32-bit value nearest to the
// printed decimal digits.
TEST(FormattedRead, RandomSinglesRoundTripThroughTheirPrintedDigits) {
  std::mt19937 gen(20260101);
  std::uniform_int_distribution<std::uint32_t> bits(0, 0xFFFFFFFFu);
  const char* forms[] = {"(E15.7)", "(F15.4)", "(1PE16.7)", "(G15.7)"};
  int checked = 0;
  for (int n = 0; n < 4000; ++n) {
    std::uint32_t b = bits(gen);
    float v;
    std::memcpy(&v, &b, 4);
    if (!std::isfinite(v) || std::fabs(v) > 1e12f || (std::fabs(v) < 1e-30f && v != 0)) continue;
    const char* fmt = forms[n % 4];
    char text[16];
    write_formatted(internal_unit{text, 16}, compile_format(fmt), {of(v)});
    const std::string printed(text, 16);
    if (printed.find('*') != std::string::npos) continue;
    float back = 0;
    read_formatted(internal_unit{text, 16}, compile_format(fmt), {of(back)});
    // The value the printed digits denote, rounded once to 32 bits.
    std::string plain;
    for (char c : printed)
      if (c != ' ') plain += c;
    const float want = std::strtof(plain.c_str(), nullptr);
    EXPECT_EQ(back, want) << printed << " from " << v;
    ++checked;
  }
  EXPECT_GT(checked, 1000);
}

}  // namespace
