// Real fields of the plain shape (blanks, sign, digits with one point) are converted from their
// own characters. Each is checked against a model of the field rules: blanks dropped (BN) or
// made zeros after the first other character (BZ), the rest read as a decimal number correctly
// rounded to the item's size, in both sizes, bit for bit.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "recio/errors.h"
#include "recio/fields.h"

namespace {

using recio::run_error;
using recio::detail::blanks;
using recio::detail::read_real_field;

struct reading {
  int failure = 0;
  std::uint64_t bits = 0;
  bool operator==(const reading&) const = default;
};

reading read_as(const std::string& field, blanks b, std::int32_t d, std::uint32_t size) {
  reading r;
  try {
    double v64 = 0;
    float v32 = 0;
    if (size == 8) {
      read_real_field(field, b, d, 0, &v64, 8);
      std::memcpy(&r.bits, &v64, 8);
    } else {
      read_real_field(field, b, d, 0, &v32, 4);
      std::uint32_t u = 0;
      std::memcpy(&u, &v32, 4);
      r.bits = u;
    }
  } catch (const run_error& e) {
    r.failure = e.number();
  }
  return r;
}

template <class T>
reading model_as(std::string text, bool negative) {
  T v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  EXPECT_EQ(r.ec, std::errc{}) << text;
  EXPECT_EQ(r.ptr, text.data() + text.size()) << text;
  if (negative) v = -v;
  reading out;
  if constexpr (sizeof(T) == 8) {
    std::memcpy(&out.bits, &v, 8);
  } else {
    std::uint32_t u = 0;
    std::memcpy(&u, &v, 4);
    out.bits = u;
  }
  return out;
}

// The field as the rules read it: its value, in both sizes.
void expect_as_modelled(const std::string& field, blanks b) {
  std::string text;
  bool started = false;
  for (const char c : field) {
    const bool blank = c == ' ' || c == '\t';
    if (blank && (b == blanks::null || !started)) continue;
    started = true;
    text.push_back(blank ? '0' : c);
  }
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.erase(0, 1);
  }
  for (std::int32_t d : {0, 4}) {
    EXPECT_EQ(read_as(field, b, d, 8), model_as<double>(text, negative))
        << '"' << field << '"' << (b == blanks::zero ? " BZ" : " BN");
    EXPECT_EQ(read_as(field, b, d, 4), model_as<float>(text, negative))
        << '"' << field << '"' << (b == blanks::zero ? " BZ" : " BN");
  }
}

TEST(PlainRealField, ReadsAsTheRulesSay) {
  const std::vector<std::string> fields = {
      "  -12.3456", "1.5", "+1.5", "-1.5", "1.", ".5", "-.5", "+.25", "000012.50", "   12.5   ", "12.5\t", "\t-3.25", "1.5 2", "1 .5", "- 1.5", " 1 2 . 5 ",
      "0.0", "-0.0", "-0.", "-.0", "+0.",
      // Rounding at the edges of each precision and at the ends of the range.
      "1.00000005960464477539062500001", "1.0000000596046447753906249999", "0.1", "340282350000000000000000000000000000000.0",
      "0.0000000000000000000000000000000000000000000014",
      std::string(30, '9') + ".5",
      // Around the largest digit strings and the longest fractions that are exact in each size.
      "1677721.6", "1677721.7", "-16777216.", "16777217.", ".0000000001", ".00000000001", "1234567.891",
      "900719925474099.2", "900719925474099.3", "9007199254740993.", "0.0000000000000000000001",
      "0.00000000000000000000001", "4503599627370497.5",
      std::string(150, ' ') + "1.5", std::string(97, '0') + "1.25",
  };
  for (const std::string& f : fields) {
    expect_as_modelled(f, blanks::null);
    expect_as_modelled(f, blanks::zero);
  }
}

TEST(PlainRealField, ZerosKeepTheirSign) {
  for (const char* f : {"0.0", "+0.", ".0", "  000.000  "}) {
    EXPECT_EQ(read_as(f, blanks::null, 2, 8), reading{}) << f;
    EXPECT_EQ(read_as(f, blanks::null, 2, 4), reading{}) << f;
  }
  for (const char* f : {"-0.0", "-0.", "-.0", " -000.000"}) {
    EXPECT_EQ(read_as(f, blanks::null, 2, 8), (reading{0, std::uint64_t{1} << 63})) << f;
    EXPECT_EQ(read_as(f, blanks::null, 2, 4), (reading{0, std::uint64_t{1} << 31})) << f;
  }
}

// At most 100 characters take part in a value, the sign and the point included, leading zeros
// and blanks not.
TEST(PlainRealField, HundredCharactersTakePart) {
  const std::string hundred = "-" + std::string(97, '1') + ".5";
  EXPECT_EQ(read_as(hundred, blanks::null, 0, 8).failure, 0);
  EXPECT_EQ(read_as(hundred + "5", blanks::null, 0, 8).failure, recio::err::real_bad_char);
  EXPECT_EQ(read_as("  00" + hundred.substr(1) + "5", blanks::null, 0, 8).failure, 0);
  EXPECT_EQ(read_as(hundred, blanks::null, 0, 4).failure, recio::err::real_overflow);
}

TEST(PlainRealField, RandomFieldsReadAsTheRulesSay) {
  std::uint32_t state = 2024;
  auto next = [&state](std::uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  const char* const signs[] = {"", "-", "+", " -", "  "};
  for (int i = 0; i < 20000; ++i) {
    std::string digits;
    const std::uint32_t length = 1 + next(25);
    for (std::uint32_t k = 0; k < length; ++k) digits.push_back(static_cast<char>('0' + next(10)));
    const std::uint32_t point = next(length + 1);
    std::string field = signs[next(5)] + digits.substr(0, point) + "." + digits.substr(point);
    if (next(3) == 0) field.append(next(4), ' ');
    if (next(4) == 0) field.insert(next(static_cast<std::uint32_t>(field.size()) + 1), 1, ' ');
    expect_as_modelled(field, next(4) == 0 ? blanks::zero : blanks::null);
  }
}

// The one-pass reading of the common 32-bit field of 8 to 16 characters against the general
// reading: every field it takes has the general reading's value, bit for bit, and it takes every
// field of the common shape (blanks, a sign, at most 7 digits on either side of the point).
// Fields of other shapes (no point, more digits, a comma, an exponent, a tab, blanks inside,
// nothing but blanks) it leaves to the general reading.
TEST(PlainRealField, OnePassReadingOfCommonFieldsIsTheGeneralOne) {
  std::uint32_t state = 77;
  auto next = [&state](std::uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  const char* const odd[] = {",", "E1", "\t", " ", "x", "+", "..", "-"};
  long taken = 0;
  for (int i = 0; i < 100000; ++i) {
    const std::size_t w = 8 + next(9);
    const std::uint32_t n1 = next(10);
    const std::uint32_t n2 = next(10);
    std::string number = i % 3 == 0 ? "-" : i % 7 == 0 ? "+" : "";
    for (std::uint32_t k = 0; k < n1; ++k) number.push_back(static_cast<char>('0' + next(10)));
    const bool point = next(8) != 0;
    if (point) number.push_back('.');
    for (std::uint32_t k = 0; k < n2; ++k) number.push_back(static_cast<char>('0' + next(10)));
    const bool plain = next(5) != 0;
    if (!plain) number.insert(next(static_cast<std::uint32_t>(number.size()) + 1), odd[next(8)]);
    if (number.size() > w) continue;
    std::string field(w - number.size(), ' ');
    field.insert(next(static_cast<std::uint32_t>(field.size()) + 1), number);
    float fast = 0;
    const bool took = recio::detail::read_common_f32(field.data(), w, &fast);
    if (plain && point && n1 <= 7 && n2 <= 7 && n1 + n2 >= 1 && n1 + n2 <= 7) {
      EXPECT_TRUE(took) << '"' << field << '"';
    }
    if (!took) continue;
    ++taken;
    const reading general = read_as(field, blanks::null, 0, 4);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &fast, 4);
    ASSERT_EQ(general.failure, 0) << '"' << field << '"';
    ASSERT_EQ(bits, general.bits) << '"' << field << '"';
  }
  EXPECT_GT(taken, 10000);
}

}  // namespace
