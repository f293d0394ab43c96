// Field editing of integers and reals: worked values, ties, carries, the digit limits, the
// non-finite texts, and a randomized comparison of 32-bit real editing with an exact model.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "recio/edit.h"
#include "recio/errors.h"
#include "recio/format.h"
#include "recio/output.h"

namespace {

using recio::detail::real_form;
using recio::detail::real_spec;

enum class width : std::uint8_t { r4, r8 };

struct real_case {
  real_form form;
  int w, d, e, k;
  bool plus;
  double v;
  width size;
  const char* want;
};

std::string real_field(const real_case& c) {
  real_spec s;
  s.form = c.form;
  s.w = c.w;
  s.d = c.d;
  s.e = c.e;
  s.k = c.k;
  s.plus = c.plus;
  std::string out = "<";  // text already in the buffer stays untouched
  recio::detail::edit_real_field(out, c.v, c.size == width::r4, s);
  return out.substr(1);
}

constexpr auto F = real_form::f;
constexpr auto E = real_form::e;
constexpr auto D = real_form::d;
constexpr auto G = real_form::g;
constexpr auto S4 = width::r4;
constexpr auto S8 = width::r8;

TEST(EditReal, WorkedValues) {
  const real_case cases[] = {
      // E form
      {E, 15, 7, 2, 0, false, 1.0, S4, "   .1000000E+01"},
      {E, 15, 7, 2, 0, false, 0.0, S4, "   .0000000E+00"},
      {E, 15, 7, 2, 0, false, -0.0, S4, "   .0000000E+00"},
      {E, 15, 7, 2, 0, false, -12.5, S4, "  -.1250000E+02"},
      {E, 15, 7, 2, 0, false, double(123456.789f), S4, "   .1234568E+06"},
      {E, 15, 7, 2, 0, false, double(1.0e30f), S4, "   .1000000E+31"},
      {E, 10, 3, 2, 0, false, 1.0e-5, S8, "  .100E-04"},
      {D, 10, 3, 2, 0, false, 1.0e-5, S8, "  .100D-04"},
      {E, 12, 3, 3, 0, false, 1.0e-5, S8, "   .100E-004"},
      {E, 10, 3, 1, 0, false, 1.0e-15, S8, "**********"},  // exponent needs two digits
      {E, 10, 3, 2, 0, false, 1.0e100, S8, "  .100+101"},  // three digits, no letter
      {E, 10, 3, 2, 0, false, 1.0e-101, S8, "  .100-100"},
      {E, 10, 3, 2, 0, false, 9.9996, S8, "  .100E+02"},  // carry raises the exponent
      {E, 12, 4, 2, 1, false, 12.5, S8, "  1.2500E+01"},  // 1P: one digit before the point
      {E, 12, 4, 2, -1, false, 12.5, S8, "   .0125E+03"},
      {E, 12, 4, 2, 0, true, 12.5, S8, "  +.1250E+02"},
      {E, 5, 3, 2, 0, false, 1.0, S8, "*****"},
      {F, 6, 2000000000, 2, 0, false, 1.0, S8, "******"},  // no two thousand million digits first
      {G, 6, 2, 2000000000, 0, false, 1.0, S8, "******"},
      {E, 6, 2, 2000000000, 0, false, 1.0, S8, "******"},
      // F form
      {F, 10, 3, 2, 0, false, 0.5, S4, "      .500"},
      {F, 10, 3, 2, 0, false, 33.0, S4, "    33.000"},
      {F, 11, 5, 2, 0, false, double(12345.6789f), S4, "12345.68000"},
      {F, 12, 3, 2, 0, false, double(123456.789f), S4, "  123456.800"},
      {F, 8, 2, 2, 0, false, -1234.5, S4, "-1234.50"},
      {F, 8, 2, 2, 0, false, double(-12345.67f), S4, "********"},
      {F, 5, 1, 2, 0, false, double(9.96f), S4, " 10.0"},
      {F, 5, 1, 2, 0, false, double(0.06f), S4, "   .1"},
      {F, 5, 1, 2, 0, false, double(-0.04f), S4, "  -.0"},
      {F, 5, 1, 2, 0, false, double(-0.001f), S4, "   .0"},
      {F, 3, 0, 2, 0, false, 0.001, S8, " 0."},
      {F, 3, 0, 2, 0, false, 0.4, S8, " 0."},
      {F, 3, 0, 2, 0, false, 0.6, S8, " 1."},
      {F, 6, 2, 2, 0, true, 1.5, S8, " +1.50"},
      {F, 8, 2, 2, 2, false, 1.5, S8, "  150.00"},  // 2P multiplies by 100
      {F, 8, 2, 2, -1, false, 1.5, S8, "     .15"},
      {F, 14, 2, 2, 0, false, double(1.0e10f), S4, "10000000000.00"},
      // ties go away from zero
      {F, 5, 2, 2, 0, false, 0.125, S8, "  .13"},
      {F, 3, 0, 2, 0, false, 2.5, S8, " 3."},
      {F, 4, 0, 2, 0, false, -2.5, S8, " -3."},
      {F, 6, 1, 2, 0, false, 0.25, S4, "    .3"},
      {F, 10, 7, 2, 0, false, 0.0000005, S8, "  .0000005"},
      // the digit limits: 7 for 32-bit, 16 for 64-bit values
      {F, 12, 4, 2, 0, false, double(1234.56789f), S4, "   1234.5680"},
      {F, 20, 12, 2, 0, false, 1.0 / 3.0, S8, "       .333333333333"},
      {F, 20, 18, 2, 0, false, 1.0 / 3.0, S8, " .333333333333333300"},
      {F, 20, 18, 2, 0, false, double(1.0f / 3.0f), S4, " .333333300000000000"},
      {F, 22, 2, 2, 0, false, 123456789012345678.0, S8, " 123456789012345700.00"},
      // 64-bit values whose 18 rounded digits end in zeros: their exact digits decide
      {F, 40, 0, 2, 0, false, 0x1p100, S8, "        1267650600228229000000000000000."},
      {E, 24, 17, 2, 0, false, 0x1p100, S8, "  .12676506002282290E+31"},
      {F, 20, 15, 2, 0, false, 0x1.fffffffffffffp-1, S8, "   1.000000000000000"},
      // just below 10^153: its 18 rounded digits carry into the next power of ten
      {E, 22, 16, 3, 0, false, 0x1.317e5ef3ab327p+508, S8, ".1000000000000000E+154"},
      {F, 20, 16, 2, 0, false, 0x1.fffffffffffffp-1, S8, "   .9999999999999999"},
      {F, 10, 2, 2, 0, false, 0.125, S8, "       .13"},
      {F, 24, 20, 2, 0, false, 0x1p-60, S8, "   .00000000000000000087"},
      // G form
      {G, 15, 7, 2, 0, false, 1.5, S4, "   1.500000    "},
      {G, 15, 7, 2, 0, false, double(0.05f), S4, "   .5000000E-01"},
      {G, 15, 7, 2, 0, false, 12345678.0, S4, "   .1234568E+08"},
      {G, 15, 7, 2, 0, false, 0.0, S4, "   .0000000    "},
      {G, 10, 3, 2, 0, false, 9.9996, S8, "  10.0    "},
      {G, 12, 3, 3, 0, false, 150.0, S8, "   150.     "},  // e + 2 blanks
      {G, 10, 3, 2, 0, false, 1000.0, S8, "  .100E+04"},
      // non-finite values
      {F, 8, 2, 2, 0, false, std::numeric_limits<double>::infinity(), S8, "1#INF..."},
      {F, 8, 2, 2, 0, false, -std::numeric_limits<double>::infinity(), S8, "1#INF..."},
      {E, 3, 2, 2, 0, false, std::numeric_limits<double>::infinity(), S8, "1#I"},
      {E, 7, 2, 2, 0, false, std::bit_cast<double>(0x7ff8000000000000ull), S8, "1#NAN.."},
      {E, 7, 2, 2, 0, false, std::bit_cast<double>(0xfff8000000000000ull), S8, "1#IND.."},
      {E, 7, 2, 2, 0, false, double(std::bit_cast<float>(0xffc00000u)), S4, "1#IND.."},
  };
  for (const real_case& c : cases)
    EXPECT_EQ(real_field(c), c.want) << "value " << c.v << " w " << c.w << " d " << c.d << " k " << c.k;
}

TEST(EditReal, NumbersOfTheProgramsLines) {
  // A post line's values under F8.2, the point file's F11.5 fields, the parallels under F10.3.
  const real_case cases[] = {
      {F, 8, 2, 2, 0, false, 512.25, S4, "  512.25"},  {F, 8, 2, 2, 0, false, 4093.5, S4, " 4093.50"},
      {F, 8, 2, 2, 0, false, 0.0, S4, "     .00"},     {F, 8, 2, 2, 0, false, -3.25, S4, "   -3.25"},
      {F, 8, 2, 2, 0, false, 99999.99f, S4, "99999.99"}, {F, 8, 2, 2, 0, false, 100000.0, S4, "********"},
      {F, 11, 5, 2, 0, false, 1234.5, S4, " 1234.50000"}, {F, 11, 5, 2, 0, false, -0.25, S4, "    -.25000"},
      {F, 11, 5, 2, 0, false, 100.0, S4, "  100.00000"}, {F, 11, 5, 2, 0, false, 100000.0, S4, "***********"},
      {F, 11, 5, 2, 0, false, -10000.0, S4, "***********"}, {F, 10, 3, 2, 0, false, 0.5, S4, "      .500"},
  };
  for (const real_case& c : cases) EXPECT_EQ(real_field(c), c.want) << c.v;
}

TEST(EditReal, PendingBlanksAreReturnedNotWritten) {
  real_spec s;
  s.form = real_form::f;
  s.w = 10;
  s.d = 3;
  std::string out;
  EXPECT_EQ(recio::detail::edit_real(out, 0.5, true, s), 6);
  EXPECT_EQ(out, ".500");
  out.clear();
  s.w = 3;
  EXPECT_EQ(recio::detail::edit_real(out, 12345.0, true, s), 0);
  EXPECT_EQ(out, "***");
}

TEST(EditReal, DecimalExponentAfterRounding) {
  struct {
    double v;
    bool single;
    int digits;
    int p;
  } cases[] = {
      {1.0, true, 7, 1},      {0.5, true, 7, 0},         {9.9999996, false, 7, 2}, {9.999999, false, 7, 1},
      {0.0, true, 7, 0},      {-123.0, true, 7, 3},      {9999999.5, false, 7, 8}, {1.0e-5, false, 16, -4},
      {0.0999999999999999999, false, 16, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(recio::detail::decimal_exponent(c.v, c.single, c.digits), c.p) << c.v;
}

TEST(EditInteger, Fields) {
  struct {
    std::int64_t v;
    int w, m;
    bool plus;
    const char* want;
  } cases[] = {
      {12345, 4, 1, false, "****"}, {-12, 4, 1, false, " -12"}, {0, 4, 1, false, "   0"},
      {0, 4, 0, false, "    "},     {5, 4, 1, true, "  +5"},    {0, 4, 0, true, "    "},
      {7, 5, 3, false, "  007"},    {-7, 5, 3, true, " -007"},  {95, 7, 1, false, "     95"},
      {-2147483648LL, 11, 1, false, "-2147483648"},           {1500, 10, 1, false, "      1500"},
      {3, 0, 1, false, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    recio::detail::edit_integer_field(out, c.v, c.w, c.m, c.plus);
    EXPECT_EQ(out, c.want) << c.v;
  }
}

// ---- the exact model ----------------------------------------------------------------------
// A 32-bit value is m * 2^q. Its exact decimal expansion is computed with base-10^9 limbs:
// m * 2^q for q >= 0, or m * 5^-q shifted -q places for q < 0.
struct exact {
  std::string digits;  // no leading zeros; value = 0.digits x 10^p
  int p;
};

exact expand(float x) {
  std::uint32_t bits = std::bit_cast<std::uint32_t>(x) & 0x7fffffffu;
  int ex = static_cast<int>(bits >> 23);
  std::uint64_t m = bits & 0x7fffffu;
  int q;
  if (ex == 0) {
    q = -149;
  } else {
    m |= 0x800000u;
    q = ex - 150;
  }
  std::vector<std::uint64_t> limbs{m};  // little end first, base 1e9
  auto mul = [&](std::uint64_t f) {
    std::uint64_t carry = 0;
    for (auto& l : limbs) {
      std::uint64_t v = l * f + carry;
      l = v % 1000000000u;
      carry = v / 1000000000u;
    }
    while (carry) {
      limbs.push_back(carry % 1000000000u);
      carry /= 1000000000u;
    }
  };
  int shift = 0;
  if (q >= 0) {
    for (int j = 0; j < q; ++j) mul(2);
  } else {
    for (int j = 0; j < -q; ++j) mul(5);
    shift = -q;
  }
  // normalise limbs (the first push may exceed a limb)
  mul(1);
  std::string s;
  for (std::size_t j = limbs.size(); j-- > 0;) {
    std::string part = std::to_string(limbs[j]);
    if (j + 1 != limbs.size()) part.insert(0, 9 - part.size(), '0');
    s += part;
  }
  std::size_t nz = s.find_first_not_of('0');
  s = s.substr(nz);
  return {s, static_cast<int>(s.size()) - shift};
}

// Rounded half away from zero to n significant digits: value 0.S x 10^p2.
exact round_to(const exact& x, int n) {
  if (n >= static_cast<int>(x.digits.size())) return x;
  std::string s = x.digits.substr(0, static_cast<std::size_t>(n));
  if (x.digits[static_cast<std::size_t>(n)] < '5') return {s, x.p};
  int j = n - 1;
  while (j >= 0 && s[static_cast<std::size_t>(j)] == '9') s[static_cast<std::size_t>(j--)] = '0';
  if (j < 0) return {"1", x.p + 1};
  ++s[static_cast<std::size_t>(j)];
  return {s, x.p};
}

// Digit at weight 10^(p-1-j) of 0.S x 10^p.
char digit_at(const exact& r, int j) {
  return (j < 0 || j >= static_cast<int>(r.digits.size())) ? '0' : r.digits[static_cast<std::size_t>(j)];
}

std::string fit(std::string s, int w) {
  std::string out;
  if (static_cast<int>(s.size()) > w) {
    out.assign(static_cast<std::size_t>(w), '*');
  } else {
    out.assign(static_cast<std::size_t>(w) - s.size(), ' ');
    out.append(s);
  }
  return out;
}

// plus: signs on (SP); a value too small to show has no minus sign but takes the plus.
std::string model_f(float x, int w, int d, bool plus) {
  exact v = expand(x);
  bool neg = std::signbit(x);
  if (d + v.p < 0) {
    std::string small = plus ? "+" : "";
    if (d == 0) small.push_back('0');
    small.push_back('.');
    small.append(static_cast<std::size_t>(d), '0');
    return fit(small, w);
  }
  exact r = round_to(v, std::min(d + v.p, 7));
  if (r.digits.empty()) r.p = v.p;
  // Digits before the point: p2 of them; after it: d digits whose first has weight 10^-1.
  std::string s;
  if (neg)
    s.push_back('-');
  else if (plus)
    s.push_back('+');
  std::string ip;
  for (int j = 0; j < r.p; ++j) ip += digit_at(r, j);
  if (ip.empty() && d == 0) ip.push_back('0');
  s += ip;
  s += '.';
  for (int j = 0; j < d; ++j) s += digit_at(r, r.p + j);
  return fit(s, w);
}

std::string model_e(float x, int w, int d, bool plus) {
  exact v = expand(x);
  exact r = round_to(v, std::min(d, 7));
  std::string s = std::signbit(x) ? "-." : plus ? "+." : ".";
  for (int j = 0; j < d; ++j) s += digit_at(r, j);
  int ax = std::abs(r.p);
  if (ax <= 99) s += 'E';
  s += r.p < 0 ? '-' : '+';
  if (ax < 10) s += '0';
  s += std::to_string(ax);
  return fit(s, w);
}

std::string model_g(float x, int w, int d, bool plus) {
  exact v = expand(x);
  if (v.p < 0 || v.p > d) return model_e(x, w, d, plus);
  exact r = round_to(v, std::min(d, 7));
  std::string s = std::signbit(x) ? "-" : plus ? "+" : "";
  std::string ip;
  for (int j = 0; j < r.p; ++j) ip += digit_at(r, j);
  if (ip.empty() && d == 0) ip.push_back('0');
  s += ip;
  s += '.';
  for (int j = 0; j < d - r.p; ++j) s += digit_at(r, r.p + j);
  s += "    ";
  return fit(s, w);
}

// Random 32-bit values (any bit pattern, ties at some printed position, values spread over
// eighteen decades) under random widths, digit counts and plus signs; every third value also
// under the fixed fields of the programs' listings, whose values come from the same kinds.
TEST(EditReal, MatchesExactModelFor32BitValues) {
  std::mt19937_64 rng(20261223);
  std::uniform_int_distribution<std::uint32_t> any_bits;
  std::uniform_real_distribution<double> decades(-9.0, 9.0);
  std::uniform_int_distribution<int> wide(1, 24), digits(0, 10), edigits(1, 9);
  struct shape {
    real_form form;
    int w, d;
  };
  const shape listings[] = {{real_form::f, 11, 5}, {real_form::f, 8, 2}, {real_form::f, 10, 4},
                            {real_form::f, 10, 2}, {real_form::e, 15, 7}, {real_form::g, 15, 7}};
  int failures = 0;
  auto check = [&](float x, real_form form, int w, int d, bool plus) {
    const std::string want = form == real_form::f   ? model_f(x, w, d, plus)
                             : form == real_form::e ? model_e(x, w, d, plus)
                                                    : model_g(x, w, d, plus);
    real_spec s;
    s.form = form;
    s.w = w;
    s.d = d;
    s.plus = plus;
    std::string got;
    recio::detail::edit_real_field(got, x, true, s);
    if (got != want) {
      ++failures;
      ADD_FAILURE() << "value " << std::hexfloat << x << " form " << int(form) << " w " << w << " d " << d
                    << " plus " << plus << ": got '" << got << "' want '" << want << "'";
    }
  };
  for (int n = 0; n < 300000 && failures < 20; ++n) {
    float x;
    switch (n % 4) {
      case 0: {
        x = std::bit_cast<float>(any_bits(rng));
        if (!std::isfinite(x) || x == 0) continue;
        break;
      }
      case 1:  // values that fall on ties at some printed position
        x = static_cast<float>(static_cast<int>(any_bits(rng) % 200000) - 100000) / 64.0f;
        if (x == 0) continue;
        break;
      default:
        x = static_cast<float>(std::pow(10.0, decades(rng)) * ((any_bits(rng) & 1) ? -1 : 1));
        break;
    }
    const int w = wide(rng), d = digits(rng), de = edigits(rng);
    const bool plus = (any_bits(rng) & 7) == 0;
    check(x, real_form::f, w, d, plus);
    check(x, real_form::e, w + 6, de, plus);
    check(x, real_form::g, w + 6, de, plus);
    if (n % 3 == 0)
      for (const shape& l : listings) check(x, l.form, l.w, l.d, plus);
  }
}

// Edited real fields as they land in a record: at its end after owed blanks (short and long
// runs of them), over characters already there after a move back, in a record that outgrows
// its first buffer, and past the end of an internal variable.
TEST(EditReal, FieldsInRecords) {
  const float a = 1.5f, b = 7.0f, c = 2.5f;
  const float many[30] = {1234.5f, 1234.5f, 1234.5f, 1234.5f, 1234.5f, 1234.5f, 1234.5f, 1234.5f,
                          1234.5f, 1234.5f, 1234.5f, 1234.5f, 1234.5f, 1234.5f, 1234.5f, 1234.5f,
                          1234.5f, 1234.5f, 1234.5f, 1234.5f, 1234.5f, 1234.5f, 1234.5f, 1234.5f,
                          1234.5f, 1234.5f, 1234.5f, 1234.5f, 1234.5f, -0.25f};
  std::string thirty;
  for (int j = 0; j < 29; ++j) thirty += " 1234.50000";
  thirty += "    -.25000";
  const struct {
    const char* fmt;
    std::vector<recio::item> items;
    std::string want;
  } cases[] = {
      {"('abcdefghijkl',T2,F5.1)", {recio::of(a)}, "a  1.5ghijkl"},
      {"(F6.2,TL3,F3.0)", {recio::of(a), recio::of(b)}, "  1 7."},
      {"(40X,F10.3)", {recio::of(c)}, std::string(45, ' ') + "2.500"},
      {"(45X,F10.3)", {recio::of(c)}, std::string(50, ' ') + "2.500"},
      {"(1X,E15.7,5X)", {recio::of(a)}, "    .1500000E+01"},
      {"(30F11.5)", {recio::array(many, 30)}, thirty},
  };
  for (const auto& k : cases) {
    std::string rec(k.want.size(), '#');
    recio::write_formatted(recio::internal_unit{rec.data(), rec.size(), 1}, recio::compile_format(k.fmt),
                           std::span<const recio::item>(k.items));
    EXPECT_EQ(rec, k.want) << k.fmt;
  }
  std::string small(12, '#');
  try {
    recio::write_formatted(recio::internal_unit{small.data(), small.size(), 1}, recio::compile_format("(F11.5,F3.0)"),
                           {recio::of(a), recio::of(b)});
    ADD_FAILURE() << "a field past the end of its variable was accepted";
  } catch (const recio::run_error& e) {
    EXPECT_EQ(e.number(), recio::err::internal_overflow);
  }
}

}  // namespace
