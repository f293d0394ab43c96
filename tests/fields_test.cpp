// Input field conversions: numeric preparation, I, F/E/D/G, L, Z and A fields.
#include "recio/fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "recio/errors.h"

using namespace recio;
using namespace recio::detail;

namespace {

// The failure number a conversion throws, or 0 when it succeeds.
int failure_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const run_error& e) {
    return e.number();
  }
  return 0;
}

TEST(NumericPreparation, BlanksZerosAndLeadingZeros) {
  struct row {
    const char* field;
    blanks b;
    const char* kept;
  } rows[] = {
      {" 1 2 ", blanks::null, "12"},
      {" 1 2 ", blanks::zero, "1020"},   // leading blank is a leading zero, dropped
      {"\t1\t2", blanks::null, "12"},
      {"0012", blanks::null, "12"},
      {"00 0 7", blanks::zero, "7"},
      {"-0012", blanks::null, "-0012"},   // zeros after the sign stay
      {"1.5E 2 ", blanks::zero, "1.5E20"}, // blank after the letter dropped, trailing one is zero
      {"1.5d  2", blanks::zero, "1.5d2"},
      {"     ", blanks::zero, ""},
      {"", blanks::null, ""},
  };
  for (const auto& r : rows) {
    numeric_text t;
    prepare_numeric(r.field, r.b, t);
    EXPECT_FALSE(t.too_long) << r.field;
    EXPECT_EQ(t.view(), r.kept) << '"' << r.field << '"';
  }
  numeric_text t;
  prepare_numeric(std::string(100, '7'), blanks::null, t);
  EXPECT_FALSE(t.too_long);
  prepare_numeric(std::string(101, '7'), blanks::null, t);
  EXPECT_TRUE(t.too_long);
  prepare_numeric(std::string(200, '0') + "5", blanks::null, t);  // leading zeros do not count
  EXPECT_EQ(t.view(), "5");
}

TEST(IntegerField, ValuesAndFailures) {
  struct row {
    const char* field;
    blanks b;
    std::uint32_t size;
    std::int64_t value;  // expected when failure is 0
    int failure;
  } rows[] = {
      {"  -12", blanks::null, 4, -12, 0},
      {" 1 2 ", blanks::null, 4, 12, 0},
      {" 1 2 ", blanks::zero, 4, 1020, 0},
      {"+7", blanks::null, 4, 7, 0},
      {"", blanks::null, 4, 0, 0},
      {"   ", blanks::zero, 4, 0, 0},
      {"-", blanks::null, 4, 0, 0},
      {"2147483647", blanks::null, 4, 2147483647, 0},
      {"-2147483648", blanks::null, 4, -2147483648LL, 0},
      {"2147483648", blanks::null, 4, 0, err::int_overflow},
      {"-2147483649", blanks::null, 4, 0, err::int_overflow},
      {"99999999999999999999999", blanks::null, 4, 0, err::int_overflow},
      {"127", blanks::null, 1, 127, 0},
      {"-128", blanks::null, 1, -128, 0},
      {"128", blanks::null, 1, 0, err::int_overflow},
      {"32767", blanks::null, 2, 32767, 0},
      {"-32769", blanks::null, 2, 0, err::int_overflow},
      // base#digits
      {"16#ff", blanks::null, 4, 255, 0},
      {"#FF", blanks::null, 4, 255, 0},
      {"2#1010", blanks::null, 4, 10, 0},
      {"36#Zz", blanks::null, 4, 35 * 36 + 35, 0},
      {"-8#17", blanks::null, 4, -15, 0},
      {"16#7FFFFFFF", blanks::null, 4, 2147483647, 0},
      {"16#80000000", blanks::null, 4, 0, err::int_overflow},
      {"8#8", blanks::null, 4, 0, err::int_bad_char},
      {"1#0", blanks::null, 4, 0, err::int_bad_char},
      {"37#0", blanks::null, 4, 0, err::int_bad_char},
      {"16#1#2", blanks::null, 4, 0, err::int_bad_char},
      // foreign characters, a letter included, even after an overflowing digit string
      {"1.5", blanks::null, 4, 0, err::int_bad_char},
      {"12a", blanks::null, 4, 0, err::int_bad_char},
      {"1-2", blanks::null, 4, 0, err::int_bad_char},
      {"--1", blanks::null, 4, 0, err::int_bad_char},
      {"1E2", blanks::null, 4, 0, err::int_bad_char},
      {"999999999999x", blanks::null, 4, 0, err::int_bad_char},
  };
  for (const auto& r : rows) {
    unsigned char out[4];
    std::memset(out, 0xAB, sizeof out);
    const int f = failure_of([&] { read_integer_field(r.field, r.b, out, r.size); });
    EXPECT_EQ(f, r.failure) << '"' << r.field << '"';
    if (r.failure != 0) continue;
    std::int64_t got = 0;
    if (r.size == 1) got = static_cast<std::int8_t>(out[0]);
    if (r.size == 2) { std::int16_t v; std::memcpy(&v, out, 2); got = v; }
    if (r.size == 4) { std::int32_t v; std::memcpy(&v, out, 4); got = v; }
    EXPECT_EQ(got, r.value) << '"' << r.field << '"';
    if (r.size < 4) {
      EXPECT_EQ(out[r.size], 0xAB) << "wrote past a small item";
    }
  }
}

TEST(RealField, ValuesUnderWidthAndDecimals) {
  struct row {
    const char* field;
    blanks b;
    std::int32_t d, k;
    double value;
  } rows[] = {
      {"12345", blanks::null, 3, 0, 12.345},  // implied point: last d digits are the fraction
      {"1.5", blanks::null, 3, 0, 1.5},
      {"1.5E2", blanks::null, 3, 0, 150.0},
      {"1.5+2", blanks::null, 3, 0, 150.0},
      {"1.5-3", blanks::null, 3, 0, 1.5e-3},
      {"1.5d-1", blanks::null, 3, 0, 0.15},
      {"", blanks::null, 3, 0, 0.0},
      {"1234", blanks::null, 0, 0, 1234.0},   // G with d = 0
      {"12.5", blanks::null, 0, 0, 12.5},
      {"5", blanks::null, 3, 0, 0.005},
      {"12345E2", blanks::null, 3, 0, 1234.5},  // implied point also in front of an exponent
      {" 1 2.5 ", blanks::zero, 1, 0, 102.50},
      {"-.25", blanks::null, 3, 0, -0.25},
      {"+", blanks::null, 3, 0, 0.0},
      {".", blanks::null, 3, 0, 0.0},
      {"0E5", blanks::null, 3, 0, 0.0},    // a zero whose only digit is the dropped leading zero
      {"0.E0", blanks::null, 3, 0, 0.0},
      {" 00e-2", blanks::zero, 3, 0, 0.0},
      {"2.5", blanks::null, 3, 2, 0.025},     // scale factor divides a field without exponent
      {"2.5E1", blanks::null, 3, 2, 25.0},    // ... and leaves one with an exponent alone
      {"25", blanks::null, 0, -1, 250.0},
      {"0.000000000000000000000000000000000000000001", blanks::null, 0, 0, 1e-42},
  };
  for (const auto& r : rows) {
    double v64 = -1;
    ASSERT_EQ(failure_of([&] { read_real_field(r.field, r.b, r.d, r.k, &v64, 8); }), 0) << r.field;
    EXPECT_DOUBLE_EQ(v64, r.value) << '"' << r.field << '"';
    float v32 = -1;
    ASSERT_EQ(failure_of([&] { read_real_field(r.field, r.b, r.d, r.k, &v32, 4); }), 0) << r.field;
    EXPECT_FLOAT_EQ(v32, static_cast<float>(r.value)) << '"' << r.field << '"';
  }
}

TEST(RealField, CorrectRoundingForEachPrecision) {
  // Just above the midpoint between 1 and the next 32-bit value: through a 64-bit value it would
  // land exactly on the midpoint and round to even (1.0); read directly it rounds up.
  float f = 0;
  read_real_field("1.00000005960464477539062500001", blanks::null, 0, 0, &f, 4);
  EXPECT_EQ(f, std::nextafter(1.0f, 2.0f));
  read_real_field("1.0000000596046447753906249999", blanks::null, 0, 0, &f, 4);
  EXPECT_EQ(f, 1.0f);
  double g = 0;
  read_real_field("0.1", blanks::null, 0, 0, &g, 8);
  EXPECT_EQ(g, 0.1);
  read_real_field("3.4028235E38", blanks::null, 0, 0, &f, 4);
  EXPECT_EQ(f, std::numeric_limits<float>::max());
  read_real_field("1E-50", blanks::null, 0, 0, &f, 4);  // below the smallest: zero
  EXPECT_EQ(f, 0.0f);
  read_real_field("1.4E-45", blanks::null, 0, 0, &f, 4);  // the smallest subnormal
  EXPECT_EQ(f, std::numeric_limits<float>::denorm_min());
  read_real_field("-0", blanks::null, 0, 0, &f, 4);
  EXPECT_TRUE(std::signbit(f));
  // Long digit strings with a far exponent still convert exactly.
  read_real_field(std::string(60, '9') + "E-60", blanks::null, 0, 0, &g, 8);
  EXPECT_EQ(g, 1.0);
}

TEST(RealField, Failures) {
  struct row {
    std::string field;
    std::uint32_t size;
    int failure;
  } rows[] = {
      {"1.2x", 4, err::real_bad_char},
      {"1,5", 4, err::real_bad_char},
      {"1.5E2.", 4, err::real_bad_char},
      {"1.5E+-2", 4, err::real_bad_char},
      {"E5", 4, err::real_bad_char},
      {"1.5E", 4, err::real_bad_char},
      {"1.5e+", 8, err::real_bad_char},
      {"1.5-", 4, err::real_bad_char},
      {"15D", 8, err::real_bad_char},
      {"1.2.3", 4, err::real_bad_char},
      {"..5", 4, err::real_second_point},
      {"-..", 4, err::real_second_point},
      {std::string(101, '1'), 8, err::real_bad_char},
      {"3.5E38", 4, err::real_overflow},
      {"1E39", 4, err::real_overflow},
      {"1E309", 8, err::real_overflow},
      {"1E999999999999", 8, err::real_overflow},
  };
  for (const auto& r : rows) {
    double out = 0;
    EXPECT_EQ(failure_of([&] { read_real_field(r.field, blanks::null, 0, 0, &out, r.size); }), r.failure)
        << '"' << r.field << '"';
  }
  double out = 0;
  // 100 characters take part at most, but blanks do not count.
  EXPECT_EQ(failure_of([&] { read_real_field(std::string(150, ' ') + "1.5", blanks::null, 0, 0, &out, 8); }), 0);
  EXPECT_EQ(out, 1.5);
}

TEST(LogicalField, TrueFalseAndFailures) {
  struct row {
    const char* field;
    std::int32_t value;
    int failure;
  } rows[] = {
      {"T", 1, 0},        {"f", 0, 0},          {".TRUE.", 1, 0},  {"  .false", 0, 0},
      {"Tuesday", 1, 0},  {"x", 0, err::logical_bad}, {"", 0, err::logical_bad},
      {"  ", 0, err::logical_bad}, {".", 0, err::logical_bad}, {"1", 0, err::logical_bad},
  };
  for (const auto& r : rows) {
    std::int32_t v = 7;
    EXPECT_EQ(failure_of([&] { read_logical_field(r.field, &v, 4); }), r.failure) << r.field;
    if (r.failure == 0) {
      EXPECT_EQ(v, r.value) << r.field;
    }
  }
  std::int8_t small[2] = {5, 5};
  read_logical_field("T", small, 1);
  EXPECT_EQ(small[0], 1);
  EXPECT_EQ(small[1], 5);
}

TEST(HexField, FillsFromTheLastByteOrTheFirst) {
  std::uint32_t v = 0;
  read_hex_field("3F800000", &v, 4, byte_order::value);
  EXPECT_EQ(v, 0x3F800000u);
  read_hex_field("ff", &v, 4, byte_order::value);  // padded on the left
  EXPECT_EQ(v, 0xFFu);
  read_hex_field("123456789A", &v, 4, byte_order::value);  // only the rightmost digits fit
  EXPECT_EQ(v, 0x3456789Au);
  read_hex_field("", &v, 4, byte_order::value);
  EXPECT_EQ(v, 0u);
  read_hex_field(" a b ", &v, 4, byte_order::value);
  EXPECT_EQ(v, 0xABu);
  float f = 0;
  read_hex_field("3f800000", &f, 4, byte_order::value);
  EXPECT_EQ(f, 1.0f);
  char text[3];
  read_hex_field("414243", text, 3, byte_order::character);
  EXPECT_EQ(std::string(text, 3), "ABC");
  read_hex_field("4142", text, 3, byte_order::character);
  EXPECT_EQ(std::string(text, 3), std::string("\0AB", 3));
  for (const char* bad : {"12G4", "0x12", "1.0", "-1"})
    EXPECT_EQ(failure_of([&] { read_hex_field(bad, &v, 4, byte_order::value); }), err::hex_bad) << bad;
}

TEST(CharacterField, WidthAgainstLength) {
  struct row {
    const char* avail;  // the record's characters from the field start, at most w
    std::size_t w, len;
    const char* stored;
  } rows[] = {
      {"yes", 3, 3, "yes"},
      {"no", 3, 3, "no "},
      {"", 3, 3, "   "},
      {"abcdef", 6, 4, "cdef"},    // w > len: the first w - len are skipped
      {"abc", 6, 4, "c   "},       // ... the record ends inside the field
      {"a", 6, 4, "    "},         // ... or inside the skipped part
      {"abcd", 6, 3, "d  "},
      {"ab", 2, 5, "ab   "},       // w < len: blank filled
  };
  for (const auto& r : rows) {
    char out[8];
    std::memset(out, '#', sizeof out);
    read_character_field(r.avail, r.w, out, r.len);
    EXPECT_EQ(std::string(out, r.len), r.stored) << r.avail << " w=" << r.w;
    EXPECT_EQ(out[r.len], '#');
  }
}

}  // namespace
