// Field editors for output. Real values are printed from their exact decimal expansion,
// rounded half away from zero at the last printed digit.
#include "recio/edit.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace recio::detail {
namespace {

constexpr int source_digits = 18;  // digits taken from the first, correctly rounded conversion

__extension__ typedef unsigned __int128 u128;

constexpr std::uint64_t pow10_64[20] = {1ull,
                                        10ull,
                                        100ull,
                                        1000ull,
                                        10000ull,
                                        100000ull,
                                        1000000ull,
                                        10000000ull,
                                        100000000ull,
                                        1000000000ull,
                                        10000000000ull,
                                        100000000000ull,
                                        1000000000000ull,
                                        10000000000000ull,
                                        100000000000000ull,
                                        1000000000000000ull,
                                        10000000000000000ull,
                                        100000000000000000ull,
                                        1000000000000000000ull,
                                        10000000000000000000ull};

struct pow10_wide {
  u128 v[32];
  constexpr pow10_wide() : v{} {
    u128 x = 1;
    for (auto& e : v) {
      e = x;
      x *= 10;
    }
  }
};
constexpr pow10_wide pow10_128;

// The leading digits of a widened 32-bit magnitude a: t = floor(a x 10^(n - p)), a whole
// number of n = 10 or 11 digits, so that a = 0.t... x 10^p with t's digits exact.
struct single_lead {
  std::uint64_t t = 0;
  int n = 1;
  int p = 0;
};

// a = m * 2^q (m < 2^24) is multiplied by 10^s, with s chosen from the binary exponent so that
// the product lies in [10^9, 2 * 10^10), and cut to a whole number exactly: by a shift when
// the power of ten multiplies (m * 10^s fits in 128 bits for s <= 31) and by an integer
// division when it divides. False for what this does not take: a value that is not a widened
// 32-bit one, a subnormal one, or one below about 1e-23.
bool single_lead_digits(double a, single_lead& r) {
  float f = static_cast<float>(a);
  if (static_cast<double>(f) != a) return false;
  std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
  int ex = static_cast<int>(bits >> 23);
  if (ex == 0) return false;
  std::uint64_t m = (bits & 0x7fffffu) | 0x800000u;
  int e2 = ex - 127;  // a lies in [2^e2, 2^(e2+1))
  int q = e2 - 23;    // a = m * 2^q
  // floor(e2 * log10(2)) for |e2| <= 128, with log10(2) ~ 78913 / 2^18.
  int lg = (e2 * 78913) >> 18;
  int s = 9 - lg;
  if (s > 31) return false;
  std::uint64_t t;
  if (s >= 0) {
    u128 v = static_cast<u128>(m) * pow10_128.v[s];  // q <= 10 here
    t = static_cast<std::uint64_t>(q >= 0 ? v << q : v >> -q);
  } else {
    u128 v = static_cast<u128>(m) << q;  // 11 <= q <= 104 here
    t = static_cast<std::uint64_t>(v / pow10_128.v[-s]);
  }
  r.t = t;
  r.n = t >= pow10_64[10] ? 11 : 10;
  r.p = r.n - s;
  return true;
}

// The leading decimal digits of a finite, non-zero magnitude.
//
// The first conversion gives the 18 leading digits correctly rounded. The first n of them
// (n <= 17) are the exact expansion cut after n digits unless the rounding at digit 18 carried
// into digit n or below. A carry leaves zeros behind it, so when digits n+1 to 18 are not all
// zero, the cut is exact. When they are all zero, either the 18 digits are the exact value
// (checked with integer arithmetic: short values such as 12.5) or the exact digits are
// taken from a conversion long enough to hold the whole expansion (at most 767 significant
// digits for a 64-bit value).
class digit_source {
 public:
  // is_single: a is a widened 32-bit value, whose first 8 digits are all that is ever asked.
  digit_source(double a, bool is_single) {
    a_ = a;
    if (is_single && single_digits(a)) return;
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, source_digits - 1);
    take(buf, r.ptr);
  }

  int p() const { return p_; }
  char digit(int j) const { return j < source_digits ? y_[j] : '0'; }

  // Makes digits 0 .. n-1 exact (n <= 17). p may change by one (a value just below a power
  // of ten whose 18 rounded digits carried over).
  void settle(int n) {
    if (exact_) return;
    for (int j = n; j < source_digits; ++j)
      if (y_[j] != '0') return;
    exact_ = true;
    if (is_exact()) return;
    char big[800];
    auto r = std::to_chars(big, big + sizeof big, a_, std::chars_format::scientific, 770);
    take(big, r.ptr);
  }

 private:
  char y_[source_digits];
  int p_ = 0;
  double a_;
  bool exact_ = false;

  // The exact leading digits of a 32-bit value (see single_lead_digits); no more than 8 of
  // them are ever used.
  bool single_digits(double a) {
    single_lead lead;
    if (!single_lead_digits(a, lead)) return false;
    char buf[12];
    std::uint64_t t = lead.t;
    for (int j = lead.n; j-- > 0;) {
      buf[j] = static_cast<char>('0' + t % 10);
      t /= 10;
    }
    for (int j = 0; j < source_digits; ++j) y_[j] = j < lead.n ? buf[j] : '0';
    p_ = lead.p;
    exact_ = true;
    return true;
  }

  // Text "d.ddd...e+XX" of a conversion.
  void take(const char* b, const char* end) {
    y_[0] = b[0];
    const char* q = b + 2;
    int j = 1;
    while (q < end && *q != 'e') {
      if (j < source_digits) y_[j++] = *q;
      ++q;
    }
    while (j < source_digits) y_[j++] = '0';
    ++q;  // 'e'
    bool neg = *q == '-';
    ++q;
    int x = 0;
    while (q < end) x = x * 10 + (*q++ - '0');
    p_ = (neg ? -x : x) + 1;
  }

  // Whether the 18 digits are the value itself: m * 2^q == Y * 10^s, both sides checked in
  // 64 bits (too large to tell means "not shown equal").
  bool is_exact() const {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(a_);
    int ex = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
    int q;
    if (ex == 0) {
      q = -1074;
    } else {
      m |= std::uint64_t{1} << 52;
      q = ex - 1075;
    }
    if (m == 0) return false;
    while ((m & 1) == 0) {
      m >>= 1;
      ++q;
    }
    // y_[17] is '0' whenever this is asked, so 17 digits hold the whole conversion.
    std::uint64_t y = 0;
    for (int j = 0; j < source_digits - 1; ++j) y = y * 10 + static_cast<std::uint64_t>(y_[j] - '0');
    int s = p_ - (source_digits - 1);
    while (y != 0 && y % 10 == 0) {
      y /= 10;
      ++s;
    }
    const std::uint64_t top = ~std::uint64_t{0};
    if (s >= 0) {
      if (q < 0) return false;
      if (q >= 64 || (m >> (63 - q)) > 1) return false;  // m << q must fit
      std::uint64_t lhs = m << q;
      std::uint64_t rhs = y;
      for (int j = 0; j < s; ++j) {
        if (rhs > top / 10) return false;
        rhs *= 10;
      }
      return lhs == rhs;
    }
    // x * 10^-s = m * 5^-s * 2^(q-s) must be the integer y.
    int sh = q - s;
    if (sh < 0) return false;
    std::uint64_t v = m;
    for (int j = 0; j < -s; ++j) {
      if (v > top / 5) return false;
      v *= 5;
    }
    if (sh >= 64 || (sh > 0 && (v >> (64 - sh)) != 0)) return false;
    return (v << sh) == y;
  }
};

void append_asterisks(std::string& out, std::size_t start, std::int32_t w) {
  out.resize(start);
  out.append(static_cast<std::size_t>(w), '*');
}

// Digits of an unsigned value, most significant first, into the end of buf; returns the count.
int unsigned_digits(std::uint64_t v, char* end) {
  int n = 0;
  while (v != 0) {
    *--end = static_cast<char>('0' + v % 10);
    v /= 10;
    ++n;
  }
  return n;
}

// t / 10^j for the j that the rounding of leading digits asks (2 to 10), each by a constant so
// that it costs a multiplication, not a division.
std::uint64_t drop_digits(std::uint64_t t, int j) {
  switch (j) {
    case 2: return t / 100ull;
    case 3: return t / 1000ull;
    case 4: return t / 10000ull;
    case 5: return t / 100000ull;
    case 6: return t / 1000000ull;
    case 7: return t / 10000000ull;
    case 8: return t / 100000000ull;
    case 9: return t / 1000000000ull;
    case 10: return t / 10000000000ull;
    default: return t / pow10_64[j];
  }
}

// The eight decimal digits of v (v < 10^8) as characters, the most significant in the lowest
// byte: two four-digit halves, each split into two pairs, each pair into two digits, in lanes.
std::uint64_t digits8(std::uint32_t v) {
  std::uint64_t x = (v / 10000) | (static_cast<std::uint64_t>(v % 10000) << 32);
  const std::uint64_t hundreds = ((x * 5243) >> 19) & 0x0000007F0000007Full;  // x / 100 per lane
  x = hundreds | ((x - hundreds * 100) << 16);
  const std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Full;  // x / 10 per lane
  x = tens | ((x - tens * 10) << 8);
  return x | 0x3030303030303030ull;
}

constexpr std::uint64_t zero_chars = 0x3030303030303030ull;

// The first eight characters of the digit string made of the n digits of v (v < 10^n, n <= 8)
// followed by zeros.
std::uint64_t digit_string_word(std::uint32_t v, int n) {
  if (n == 0) return zero_chars;
  const std::uint64_t d = digits8(v) >> (8 * (8 - n));  // drops the leading zeros of the eight
  return n == 8 ? d : d | (zero_chars << (8 * n));
}

// The eight characters of `word` at o, its lowest byte first whatever the host's byte order.
void store_chars(char* o, std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t swapped = 0;
    for (int j = 0; j < 8; ++j) swapped |= ((word >> (8 * j)) & 0xff) << (8 * (7 - j));
    word = swapped;
  }
  std::memcpy(o, &word, 8);
}

// Characters from..from+n-1 of the digit string whose first eight are `word` (the rest are
// zeros) at o. Writes up to 16 bytes beyond n.
void put_string_run(char* o, std::uint64_t word, int from, int n) {
  if (n <= 0) return;
  const std::uint64_t first = from >= 8 ? zero_chars : (from == 0 ? word : (word >> (8 * from)) | (zero_chars << (8 * (8 - from))));
  store_chars(o, first);
  static constexpr char zeros[17] = "0000000000000000";
  for (int j = 8; j < n; j += 16) std::memcpy(o + j, zeros, 16);
}


// F and E without a scale factor for a widened 32-bit value, the fields of the programs'
// listings. The leading digits are exact (single_lead_digits), so rounding half away from
// zero at the last kept digit only asks whether the digit after it is 5 or more. Follows the
// general editor step for step and gives the same characters. Returns the number of
// characters written to buf (asterisks for a field that does not fit) and sets pad, or -1 for
// what it does not take, which the general editor then does.
std::int32_t edit_single(char* buf, double v, const real_spec& s, std::int32_t& pad) {
  const bool e_form = s.form == real_form::e;
  if (!e_form && s.form != real_form::f) return -1;
  if (s.k != 0 || s.d < 0 || s.d > short_field || s.w < 0 || s.w > short_field || s.e < 0 || s.e > 16)
    return -1;
  const bool zero = v == 0;
  const int w = s.w;
  const int d = s.d;
  bool neg = !zero && std::signbit(v);
  auto asterisks = [&] {
    std::memset(buf, '*', static_cast<std::size_t>(w));
    pad = 0;
    return w;
  };
  if (!e_form && !zero) {
    // A fixed field too narrow for the digits before the point (at least lg + 1 of them, lg
    // from the binary exponent) and the d after it is asterisks before any digit is built.
    int e2 = static_cast<int>((std::bit_cast<std::uint64_t>(v) >> 52) & 0x7ff) - 1023;
    int before_least = ((e2 * 78913) >> 18) + 1;
    if (before_least > 0 && before_least + 1 + d + (neg || s.plus ? 1 : 0) > w) return asterisks();
  }
  single_lead lead;
  if (!zero && !single_lead_digits(std::fabs(v), lead)) return -1;
  int p = zero ? 0 : lead.p;
  int b = e_form ? 0 : p;      // digits before the point
  int t = e_form ? d : d + p;  // digits in all
  std::uint32_t kept_digits = 0;
  int len = 0;
  if (b < -d) {  // too small to show: no digit and no sign
    t = 0;
    b = -d;
    p = 0;
    neg = false;
  } else if (!zero) {
    // Rounding can only add a digit in front of the point, so a fixed field without room for
    // the digits before the point and the d after it is asterisks already.
    if (!e_form && b > 0 && b + 1 + d + (neg || s.plus ? 1 : 0) > w) return asterisks();
    const int kept = t < 7 ? t : 7;
    bool longer = false;
    if (kept == 0) {
      if (lead.t >= 5 * pow10_64[lead.n - 1]) {
        kept_digits = 1;
        len = 1;
        longer = true;
      }
    } else {
      std::uint64_t u = drop_digits(lead.t, lead.n - kept - 1);  // kept + 1 digits
      kept_digits = static_cast<std::uint32_t>(u / 10);
      len = kept;
      if (u % 10 >= 5 && ++kept_digits == pow10_64[kept]) {  // carried off the first digit
        len = kept + 1;
        ++p;
        longer = true;
      }
    }
    if (longer && !e_form) {
      ++b;
      ++t;
    }
  }

  const int before = b > 0 ? b : 0;
  const int after = t - before;  // digits after the point and its zeros
  if (before + 1 + (b < 0 ? -b : 0) + (after > 0 ? after : 0) > w) return asterisks();

  // The digit string is the kept digits, then zeros: its first eight characters are one word,
  // and everything after them is zeros. The field is written from registers only, so no part
  // of it is read back from memory while its stores are still in flight.
  const std::uint64_t word = digit_string_word(kept_digits, len);
  char* o = buf;
  if (neg)
    *o++ = '-';
  else if (s.plus)
    *o++ = '+';
  if (b == 0 && t == 0) *o++ = '0';
  put_string_run(o, word, 0, before);
  o += before;
  *o++ = '.';
  if (b < 0) {
    std::memset(o, '0', static_cast<std::size_t>(-b));
    o -= b;
  }
  if (after > 0) {
    put_string_run(o, word, before, after);
    o += after;
  }

  if (e_form) {
    const int x = zero ? 0 : p;
    const int ax = x < 0 ? -x : x;
    const int nd = ax >= 100 ? 3 : ax >= 10 ? 2 : 1;
    int want = s.e;
    if (s.e == 2 && ax > 99)
      want = 3;
    else
      *o++ = 'E';
    if (nd > want || (o - buf) + 1 + want > w) return asterisks();
    *o++ = x < 0 ? '-' : '+';
    for (int j = nd; j < want; ++j) *o++ = '0';
    char xd[3] = {static_cast<char>('0' + ax / 100), static_cast<char>('0' + ax / 10 % 10),
                  static_cast<char>('0' + ax % 10)};
    for (int j = 3 - nd; j < 3; ++j) *o++ = xd[j];
  }

  const int n = static_cast<int>(o - buf);
  if (n > w) return asterisks();
  pad = w - n;
  return n;
}

}  // namespace

std::string_view non_finite_text(double v) {
  if (std::isinf(v)) return "1#INF";
  if (!std::isnan(v)) return {};
  // The indefinite value is the quiet not-a-number with the sign set and no payload, the
  // one that invalid operations produce.
  return std::bit_cast<std::uint64_t>(v) == 0xfff8000000000000ull ? "1#IND" : "1#NAN";
}

void non_finite_field(std::string& out, double v, std::int32_t w) {
  if (w <= 0) return;
  std::string_view t = non_finite_text(v);
  std::size_t n = static_cast<std::size_t>(w);
  if (t.size() >= n) {
    out.append(t.substr(0, n));
    return;
  }
  out.append(t);
  out.append(n - t.size(), '.');
}

std::int32_t edit_real(std::string& out, double v, bool is_single, const real_spec& s) {
  const std::int32_t w = s.w;
  if (!std::isfinite(v)) {
    non_finite_field(out, v, w);
    return 0;
  }
  if (is_single) {
    char buf[short_field_buffer];
    std::int32_t pad = 0;
    std::int32_t n = edit_single(buf, v, s, pad);
    if (n >= 0) {
      out.append(buf, static_cast<std::size_t>(n));
      return pad;
    }
  }
  const std::size_t start = out.size();
  const int limit = is_single ? 7 : 16;
  const bool zero = v == 0;
  bool neg = !zero && std::signbit(v);
  const std::int64_t d = s.d;
  const std::int64_t k = s.k;

  digit_source src(zero ? 1.0 : std::fabs(v), is_single);
  std::int64_t p = zero ? 0 : src.p();

  bool e_form = false;
  bool g_tail = false;
  std::int64_t b = 0, t = 0;
  auto choose = [&](std::int64_t pv) {
    e_form = g_tail = false;
    std::int64_t dd = d;
    switch (s.form) {
      case real_form::f: pv += k; break;
      case real_form::e:
      case real_form::d: e_form = true; break;
      case real_form::g:
        if (pv < 0 || pv > d) {
          e_form = true;
        } else {
          g_tail = true;
          dd = d - pv;
        }
        break;
    }
    if (e_form) {
      b = k;
      t = k > 0 ? d + 1 : d + k;
    } else {
      b = pv;
      t = dd + pv;
    }
  };
  choose(p);

  char str[20];
  int len = 0;
  bool shown = true;  // false: too small to show, no digit and no sign
  auto hide = [&] {
    shown = false;
    t = 0;
    b = -d;
    p = 0;
    neg = false;
  };
  if (b < -d) {
    hide();
  } else {
    std::int64_t kept = t < limit ? t : limit;
    if (!zero) {
      src.settle(static_cast<int>(kept) + 1);
      if (src.p() != p) {  // the value lies just below a power of ten
        p = src.p();
        choose(p);
        kept = t < limit ? t : limit;
        if (b < -d) hide();
      }
    }
    if (shown) {
      bool longer = false;
      if (zero) {
        len = 0;  // every digit prints as "0"
      } else if (kept == 0) {
        if (src.digit(0) >= '5') {
          str[0] = '1';
          len = 1;
          longer = true;
        }
      } else {
        len = static_cast<int>(kept);
        for (int j = 0; j < len; ++j) str[j] = src.digit(j);
        if (src.digit(len) >= '5') {
          int j = len - 1;
          while (j >= 0 && str[j] == '9') str[j--] = '0';
          if (j >= 0) {
            ++str[j];
          } else {
            str[0] = '1';
            str[len] = '0';
            ++len;
            ++p;
            longer = true;
          }
        }
      }
      if (longer && !e_form) {
        ++b;
        if (s.form == real_form::f) ++t;
      }
    }
  }

  // A field that cannot fit is asterisks at once, without building a string of d digits.
  {
    std::int64_t before = b > 0 ? b : 0;
    std::int64_t least = before + 1 + (b < 0 ? -b : 0) + (t > before ? t - before : 0) +
                         (g_tail ? std::int64_t{s.e} + 2 : 0);
    if (least > w) {
      append_asterisks(out, start, w);
      return 0;
    }
  }
  if (neg)
    out.push_back('-');
  else if (s.plus)
    out.push_back('+');
  if (b == 0 && t == 0) out.push_back('0');
  int next = 0;
  auto put_digit = [&] { out.push_back(next < len ? str[next] : '0'); ++next; };
  for (std::int64_t j = 0; j < b; ++j) {
    put_digit();
    --t;
  }
  out.push_back('.');
  if (b < 0) out.append(static_cast<std::size_t>(-b), '0');
  for (; t > 0; --t) put_digit();

  if (g_tail) out.append(static_cast<std::size_t>(s.e) + 2, ' ');
  if (e_form) {
    std::int64_t x = zero ? 0 : p - k;
    std::uint64_t ax = static_cast<std::uint64_t>(x < 0 ? -x : x);
    char buf[24];
    int nd = unsigned_digits(ax, buf + sizeof buf);
    if (nd == 0) {
      buf[sizeof buf - 1] = '0';
      nd = 1;
    }
    std::int64_t want = s.e;
    if (s.e == 2 && ax > 99) {
      want = 3;
    } else {
      out.push_back(s.form == real_form::d ? 'D' : 'E');
    }
    if (nd > want || static_cast<std::int64_t>(out.size() - start) + 1 + want > w) {
      append_asterisks(out, start, w);
      return 0;
    }
    out.push_back(x < 0 ? '-' : '+');
    out.append(static_cast<std::size_t>(want - nd), '0');
    out.append(buf + sizeof buf - nd, static_cast<std::size_t>(nd));
  }

  std::size_t n = out.size() - start;
  if (n > static_cast<std::size_t>(w)) {
    append_asterisks(out, start, w);
    return 0;
  }
  return static_cast<std::int32_t>(static_cast<std::size_t>(w) - n);
}

std::int32_t edit_real_chars(char* buf, double v, bool is_single, const real_spec& s, std::int32_t& pad) {
  if (!is_single || !std::isfinite(v)) return -1;
  return edit_single(buf, v, s, pad);
}

void edit_real_field(std::string& out, double v, bool is_single, const real_spec& s) {
  std::size_t start = out.size();
  std::int32_t pad = edit_real(out, v, is_single, s);
  if (pad > 0) out.insert(start, static_cast<std::size_t>(pad), ' ');
}

std::int32_t edit_integer(std::string& out, std::int64_t v, std::int32_t w, std::int32_t m, bool plus) {
  const std::size_t start = out.size();
  std::uint64_t mag = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  if (v < 0)
    out.push_back('-');
  else if (plus && !(m == 0 && v == 0))
    out.push_back('+');
  char buf[24];
  int nd = unsigned_digits(mag, buf + sizeof buf);
  if (m > nd) out.append(static_cast<std::size_t>(m - nd), '0');
  out.append(buf + sizeof buf - nd, static_cast<std::size_t>(nd));
  std::size_t n = out.size() - start;
  if (n > static_cast<std::size_t>(w < 0 ? 0 : w)) {
    append_asterisks(out, start, w < 0 ? 0 : w);
    return 0;
  }
  return static_cast<std::int32_t>(static_cast<std::size_t>(w) - n);
}

void edit_integer_field(std::string& out, std::int64_t v, std::int32_t w, std::int32_t m, bool plus) {
  std::size_t start = out.size();
  std::int32_t pad = edit_integer(out, v, w, m, plus);
  if (pad > 0) out.insert(start, static_cast<std::size_t>(pad), ' ');
}

std::int32_t decimal_exponent(double v, bool is_single, std::int32_t digits) {
  if (v == 0 || !std::isfinite(v)) return 0;
  const int limit = is_single ? 7 : 16;
  int n = digits < limit ? digits : limit;
  digit_source src(std::fabs(v), is_single);
  if (n <= 0) return src.p();
  src.settle(n + 1);
  int p = src.p();
  if (src.digit(n) < '5') return p;
  for (int j = 0; j < n; ++j)
    if (src.digit(j) != '9') return p;
  return p + 1;
}

}  // namespace recio::detail
