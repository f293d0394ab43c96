// Field editors for output. Real values are printed from their exact decimal expansion,
// rounded half away from zero at the last printed digit.
#include "recio/edit.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "recio/tens.h"
#include "recio/wide.h"

namespace recio::detail {
namespace {

constexpr int source_digits = 18;  // digits taken from the first, correctly rounded conversion

// The exact products below: the compiler's 128-bit integer where it has one, the same
// arithmetic in two halves where it has none (32-bit targets).
#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 u128;
#else
using u128 = wide_uint;
#endif

constexpr const auto& pow10_64 = pow10_u64;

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

// The first eight characters of the digit string made of the n digits of v (v < 10^n, n <= 8)
// followed by zeros.
std::uint64_t digit_string_word(std::uint32_t v, int n) {
  if (n == 0) return zero_chars;
  const std::uint64_t d = eight_digits(v) >> (8 * (8 - n));  // drops the leading zeros of the eight
  return n == 8 ? d : d | (zero_chars << (8 * n));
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


// ---- the exponent part, shared by both editors ----

// The exponent part of an E or D field: the letter, the sign and |x| in `want` digits. With
// e = 2, an exponent that needs three digits gives the letter's column to its third digit.
struct exponent_part {
  std::uint64_t ax = 0;   // |x|
  int nd = 1;             // the digits of |x|
  std::int64_t want = 0;  // digits written, leading zeros included
  char letter = 0;        // 0 when the letter gives way
  bool negative = false;
  std::int64_t width() const { return (letter != 0 ? 1 : 0) + 1 + want; }
};

// False when |x| needs more digits than the field's e gives (the field is then asterisks).
inline bool exponent_of(std::int64_t x, std::int32_t e, char letter, exponent_part& part) {
  part.ax = x < 0 ? 0 - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x);
  for (std::uint64_t v = part.ax; v >= 10; v /= 10) ++part.nd;
  part.negative = x < 0;
  if (e == 2 && part.ax > 99) {
    part.want = 3;
    part.letter = 0;
  } else {
    part.want = e;
    part.letter = letter;
  }
  return part.nd <= part.want;
}

// Writes the part's width() characters at o; returns the end.
inline char* put_exponent(char* o, const exponent_part& part) {
  if (part.letter != 0) *o++ = part.letter;
  *o++ = part.negative ? '-' : '+';
  char* const end = o + part.want;
  char* q = end;
  std::uint64_t v = part.ax;
  for (int j = 0; j < part.nd; ++j) {
    *--q = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  // Mostly one zero or none: a short run is written in place, a long one (a wide e) at once.
  if (q - o > 8) {
    std::memset(o, '0', static_cast<std::size_t>(q - o));
    return end;
  }
  while (q != o) *--q = '0';
  return end;
}

// ---- F and E fields of 32-bit values ----

// A widened 32-bit value made ready for an F or E field without a scale factor: its digit
// string is the `len` digits of `kept` followed by zeros; b and t as in the general editor.
struct single_digits {
  std::uint32_t kept = 0;
  int len = 0;
  int p = 0;  // decimal exponent after rounding
  int b = 0;  // digits before the point (negative: zeros after it)
  int t = 0;  // digits in all
  bool neg = false;
};

enum class single_outcome : std::uint8_t { ready, too_wide, not_taken };

// The fields that edit_single takes: F and E without a scale factor, w and d up to
// short_field, e up to 16.
bool single_takes(const real_spec& s) {
  if (s.form != real_form::e && s.form != real_form::f) return false;
  return s.k == 0 && s.d >= 0 && s.d <= short_field && s.w >= 0 && s.w <= short_field && s.e >= 0 && s.e <= 16;
}

// Whether a fixed field has no room for the digits before the point and the d after it.
// Rounding can only add a digit in front of the point, so such a field is asterisks already.
bool fixed_too_narrow(int before, bool sign, const real_spec& s) {
  return before > 0 && before + 1 + s.d + (sign ? 1 : 0) > s.w;
}

// Rounds the leading digits of a 32-bit value to the field, half away from zero: the digits
// are exact, so only the digit after the last kept one decides.
void round_single(const single_lead& lead, bool e_form, single_digits& r) {
  const int kept = r.t < 7 ? r.t : 7;
  bool longer = false;
  if (kept == 0) {
    if (lead.t >= 5 * pow10_64[lead.n - 1]) {
      r.kept = 1;
      r.len = 1;
      longer = true;
    }
  } else {
    const std::uint64_t u = drop_digits(lead.t, lead.n - kept - 1);  // kept + 1 digits
    r.kept = static_cast<std::uint32_t>(u / 10);
    r.len = kept;
    if (u % 10 >= 5 && ++r.kept == pow10_64[kept]) {  // carried off the first digit
      r.len = kept + 1;
      ++r.p;
      longer = true;
    }
  }
  if (longer && !e_form) {
    ++r.b;
    ++r.t;
  }
}

// Layout and rounding of a 32-bit value for F or E (single_takes(s) holds).
single_outcome prepare_single(double v, const real_spec& s, single_digits& r) {
  const bool e_form = s.form == real_form::e;
  const bool zero = v == 0;
  r.neg = !zero && std::signbit(v);
  if (!e_form && !zero) {
    // The digits before the point are at least lg + 1, lg from the binary exponent: a field
    // too narrow for them is asterisks before any digit is built.
    const int e2 = static_cast<int>((std::bit_cast<std::uint64_t>(v) >> 52) & 0x7ff) - 1023;
    if (fixed_too_narrow(((e2 * 78913) >> 18) + 1, r.neg || s.plus, s)) return single_outcome::too_wide;
  }
  single_lead lead;
  if (!zero && !single_lead_digits(std::fabs(v), lead)) return single_outcome::not_taken;
  r.p = zero ? 0 : lead.p;
  r.b = e_form ? 0 : r.p;
  r.t = e_form ? s.d : s.d + r.p;
  if (r.b < -s.d) {  // too small to show: no digit and no sign
    r.t = 0;
    r.b = -s.d;
    r.p = 0;
    r.neg = false;
    return single_outcome::ready;
  }
  if (zero) return single_outcome::ready;
  if (!e_form && fixed_too_narrow(r.b, r.neg || s.plus, s)) return single_outcome::too_wide;
  round_single(lead, e_form, r);
  return single_outcome::ready;
}

// The sign, the digits and the point of a 32-bit value's field at o; returns the end. The digit
// string's first eight characters are one word and everything after them is zeros, so the
// field is written from registers only: no part of it is read back while its stores are still
// in flight.
char* put_single_mantissa(char* o, const single_digits& r, bool plus) {
  const std::uint64_t word = digit_string_word(r.kept, r.len);
  const int before = r.b > 0 ? r.b : 0;
  const int after = r.t - before;  // digits after the point and its zeros
  if (r.neg)
    *o++ = '-';
  else if (plus)
    *o++ = '+';
  if (r.b == 0 && r.t == 0) *o++ = '0';
  put_string_run(o, word, 0, before);
  o += before;
  *o++ = '.';
  if (r.b < 0) {
    std::memset(o, '0', static_cast<std::size_t>(-r.b));
    o -= r.b;
  }
  if (after > 0) {
    put_string_run(o, word, before, after);
    o += after;
  }
  return o;
}

std::int32_t single_asterisks(char* buf, std::int32_t w, std::int32_t& pad) {
  std::memset(buf, '*', static_cast<std::size_t>(w));
  pad = 0;
  return w;
}

// F and E without a scale factor for a widened 32-bit value, the fields of the programs'
// listings. The leading digits are exact (single_lead_digits), so rounding half away from
// zero at the last kept digit only asks whether the digit after it is 5 or more. Follows the
// general editor step for step and gives the same characters. Returns the number of
// characters written to buf (asterisks for a field that does not fit) and sets pad, or -1 for
// what it does not take, which the general editor then does.
std::int32_t edit_single(char* buf, double v, const real_spec& s, std::int32_t& pad) {
  if (!single_takes(s)) return -1;
  single_digits r;
  switch (prepare_single(v, s, r)) {
    case single_outcome::not_taken: return -1;
    case single_outcome::too_wide: return single_asterisks(buf, s.w, pad);
    case single_outcome::ready: break;
  }
  const int before = r.b > 0 ? r.b : 0;
  const int after = r.t - before;
  if (before + 1 + (r.b < 0 ? -r.b : 0) + (after > 0 ? after : 0) > s.w) return single_asterisks(buf, s.w, pad);
  char* o = put_single_mantissa(buf, r, s.plus);
  if (s.form == real_form::e) {
    // A 32-bit value's exponent has at most two digits.
    exponent_part part;
    if (!exponent_of(v == 0 ? 0 : r.p, s.e, 'E', part) || (o - buf) + part.width() > s.w)
      return single_asterisks(buf, s.w, pad);
    o = put_exponent(o, part);
  }
  const int n = static_cast<int>(o - buf);
  if (n > s.w) return single_asterisks(buf, s.w, pad);
  pad = s.w - n;
  return n;
}

// ---- F fields of 32-bit values in fixed columns ----
//
// The F editor of planned writes: the field is built in place, from its last column towards
// its first, into columns that hold blanks already. It takes F without a scale factor or plus
// signs, d up to 9 and w up to 19, where the value times 10^d is exact in double and the
// digits come from one scaled integer; edit_single above does the other fields of 32-bit
// values. Both give the characters of the general editor.

constexpr const auto& tens = pow10_f64;
constexpr const auto& itens = pow10_u64;


// The number of decimal digits of n (1 for 0): the bit length gives it within one.
int digit_count(std::uint64_t n) {
  const int bits = 64 - std::countl_zero(n | 1);
  const int t = (bits * 1233) >> 12;  // 1233 / 4096 just above log10(2)
  return t + (n >= itens[t] ? 1 : 0);
}

// The digit pairs 00 to 99.
struct digit_pairs {
  char c[200];
  constexpr digit_pairs() : c{} {
    for (int j = 0; j < 100; ++j) {
      c[2 * j] = static_cast<char>('0' + j / 10);
      c[2 * j + 1] = static_cast<char>('0' + j % 10);
    }
  }
};
constexpr digit_pairs pairs;

// The `count` last digits of x, written backwards so that the last one is o[-1], and taken off
// x; returns the new start.
char* put_digits(char* o, std::uint64_t& x, int count) {
  for (; count >= 2; count -= 2) {
    o -= 2;
    std::memcpy(o, pairs.c + 2 * (x % 100), 2);
    x /= 100;
  }
  if (count) {
    *--o = static_cast<char>('0' + x % 10);
    x /= 10;
  }
  return o;
}

// The word with its first 8 - keep characters (the leading zeros) turned into blanks.
std::uint64_t blank_leading(std::uint64_t word, int keep) {
  static constexpr std::uint64_t lead_masks[9] = {~0ull,
                                                  0x00FFFFFFFFFFFFFFull,
                                                  0x0000FFFFFFFFFFFFull,
                                                  0x000000FFFFFFFFFFull,
                                                  0x00000000FFFFFFFFull,
                                                  0x0000000000FFFFFFull,
                                                  0x000000000000FFFFull,
                                                  0x00000000000000FFull,
                                                  0ull};
  const std::uint64_t m = lead_masks[keep];
  return (word & ~m) | (0x2020202020202020ull & m);
}


// The digits of a fixed field: those of `kept` followed by `drop` zeros, `all` of them, the last
// d after the point.
struct fixed_digits {
  std::uint64_t kept;
  int drop;
  int all;
  bool negative;
};

// A field of w asterisks: the value needs more than w columns.
bool fill_stars(char* end, std::int32_t w) {
  std::memset(end - w, '*', static_cast<std::size_t>(w));
  return true;
}

// The digits shown of a = |value|, scaled = a * 10^D, rounded half up at the field's last
// decimal. At most 7 digits are shown: a value of more is rounded at its 7th digit and the rest
// print as zeros. The place of the rounding is chosen without a branch, since values of both
// kinds alternate. A value too small to show has no digit and no sign.
template <int D>
fixed_digits round_fixed(double a, double scaled, bool negative) {
  constexpr int d = D;
  if (scaled < 1) {
    if (scaled * 10 < 1) return {0, 0, 1, false};
    return {scaled >= 0.5 ? 1u : 0u, 0, 1, negative};  // the first digit is the one after the last shown
  }
  const int t = digit_count(static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled)));
  const int drop = t > 7 ? t - 7 : 0;
  std::uint64_t kept;
  if (drop <= d) {
    kept = static_cast<std::uint64_t>(static_cast<std::int64_t>(a * tens[d - drop] + 0.5));
  } else {  // a value of 10^7 or more is a whole number
    const std::uint64_t whole = static_cast<std::uint64_t>(static_cast<std::int64_t>(a));
    kept = (whole + 5 * itens[drop - d - 1]) / itens[drop - d];
  }
  const int all = t + (kept >= itens[t - drop] ? 1 : 0);  // the rounding carried into a new first digit
  return {kept, drop, all, negative};
}

// A field of at most eight digits: its nine last characters come from one word of its eight
// digits. Those in front of the point stay, the point goes in, and those after it move up one
// place; the integer part's leading zeros become blanks.
template <int D>
void put_nine(char* end, const fixed_digits& g, int before) {
  constexpr int d = D;
  const std::uint64_t q = eight_digits(static_cast<std::uint32_t>(g.kept * itens[g.drop]));
  std::uint64_t lo = q;
  char last = '.';
  if constexpr (d > 0 && d <= 8) {
    constexpr std::uint64_t front = d >= 8 ? 0 : ~0ull >> (8 * d);  // the 8 - d characters in front of the point
    constexpr int at = 8 * (8 - (d <= 8 ? d : 8));  // where the point goes
    constexpr std::uint64_t dot = 0xFFull << at;
    lo = (q & front) | (std::uint64_t{'.'} << at) | ((q << 8) & ~(front | dot));
    last = static_cast<char>(q >> 56);
  }
  char* const nine = end - 9;
  store_chars(nine, blank_leading(lo, d + before));
  end[-1] = last;
  nine[8 - d - before - 1] = g.negative ? '-' : ' ';
}

// A field of at most sixteen digits, eight at most on each side of the point. The digit string
// (kept's digits, then zeros) is one word of its first eight characters: every character after
// them is a zero. Both parts are stored as whole words cut from it; the integer part's leading
// places are blanks in the register, so everything written in front of the field is blanks, and
// the fraction's word is stored first, as the point and the integer part then cover what it
// wrote in front of the point.
void put_words(char* end, const fixed_digits& g, int before, int d) {
  char* const point = end - d - 1;
  const int k = g.all - g.drop;  // kept's digits, 1 to 8
  const std::uint64_t string = digit_string_word(static_cast<std::uint32_t>(g.kept), k);
  if (d > 0) {
    // The eight characters of the string that end at its character `all`, zeros in front of
    // its first one.
    std::uint64_t tail = zero_chars;  // all = 16: only zeros
    if (g.all == 8)
      tail = string;
    else if (g.all < 8)
      tail = (string << (8 * (8 - g.all))) | (zero_chars >> (8 * g.all));
    else if (g.all < 16)
      tail = (string >> (8 * (g.all - 8))) | (zero_chars << (8 * (16 - g.all)));
    store_chars(end - 8, tail);
  }
  *point = '.';
  const std::uint64_t head = before == 0 ? 0 : before == 8 ? string : string << (8 * (8 - before));
  store_chars(point - 8, blank_leading(head, before));
  point[-before - 1] = g.negative ? '-' : ' ';
}

// Any other field, two digits at a time.
void put_pairs(char* end, const fixed_digits& g, int before, int d) {
  std::uint64_t n = g.kept * itens[g.drop];
  char* o = put_digits(end, n, d);
  *--o = '.';
  o = put_digits(o, n, before);
  if (g.negative) o[-1] = '-';
}

// The field for d = D, so that the powers of ten and the digit loops are constants.
template <int D>
bool edit_fixed(char* end, float value, std::int32_t w) {
  constexpr int d = D;
  const double a = std::fabs(static_cast<double>(value));
  const double scaled = a * tens[d];  // exact: 24 bits times 5^d fits 53
  // The field needs more than w columns once the digits before the point reach w.
  if (w == 0 || scaled >= tens[w - 1]) return fill_stars(end, w);
  const fixed_digits g = round_fixed<D>(a, scaled, std::signbit(value) && value != 0);
  const int before = g.all > d ? g.all - d : (d == 0 ? 1 : 0);  // no digit before the point shows as 0 only without decimals
  if ((g.negative ? 1 : 0) + before + 1 + d > w) return fill_stars(end, w);
  if (d <= 8 && g.all <= 8)  // (d of 9 never gets here)
    put_nine<D>(end, g, before);
  else if (d <= 8 && before <= 8 && g.all <= 16)
    put_words(end, g, before, d);
  else
    put_pairs(end, g, before, d);
  return true;
}

f32_editor fixed_editor_for(std::int32_t w, std::int32_t d) {
  if (w < 0 || w > 19) return nullptr;
  switch (d) {
    case 0: return edit_fixed<0>;
    case 1: return edit_fixed<1>;
    case 2: return edit_fixed<2>;
    case 3: return edit_fixed<3>;
    case 4: return edit_fixed<4>;
    case 5: return edit_fixed<5>;
    case 6: return edit_fixed<6>;
    case 7: return edit_fixed<7>;
    case 8: return edit_fixed<8>;
    case 9: return edit_fixed<9>;
    default: return nullptr;
  }
}


// ---- the general editor ----

// Where the digits of a real field go: E form or fixed, the digits before the point b
// (negative: zeros after the point) and the digits in all t.
struct real_layout {
  bool e_form = false;
  bool g_tail = false;  // G in fixed form: e + 2 blanks follow the digits
  std::int64_t b = 0;
  std::int64_t t = 0;
};

// The layout of a value with decimal exponent p. F shifts p by the scale factor; G takes the
// fixed form with d - p digits after the point while 0 <= p <= d.
real_layout layout_for(const real_spec& s, std::int64_t p) {
  real_layout lay;
  std::int64_t d = s.d;
  switch (s.form) {
    case real_form::f: p += s.k; break;
    case real_form::e:
    case real_form::d: lay.e_form = true; break;
    case real_form::g:
      if (p < 0 || p > s.d) {
        lay.e_form = true;
      } else {
        lay.g_tail = true;
        d = s.d - p;
      }
      break;
  }
  if (lay.e_form) {
    lay.b = s.k;
    lay.t = s.k > 0 ? std::int64_t{s.d} + 1 : std::int64_t{s.d} + s.k;
  } else {
    lay.b = p;
    lay.t = d + p;
  }
  return lay;
}

// A value made ready for its field: its layout and its digit string rounded to the field.
struct real_digits {
  real_layout lay;
  std::int64_t p = 0;  // decimal exponent after rounding
  bool neg = false;
  bool zero = false;
  char str[20];
  int len = 0;  // the digit string; digits beyond it print as "0"
};

// A value too small to show: no digit is printed, and no minus sign.
void hide(real_digits& r, const real_spec& s) {
  r.lay.t = 0;
  r.lay.b = -std::int64_t{s.d};
  r.p = 0;
  r.neg = false;
}

// The digit string rounded half away from zero to `kept` digits. A carry off the first digit
// makes it "1" and zeros with p one higher; rounding to no digit gives "1" when the first digit
// is 5 or more. A string one digit longer than kept adds a digit before the point in fixed
// form, and to the digits in all for F.
void round_digits(const digit_source& src, int kept, const real_spec& s, real_digits& r) {
  bool longer = false;
  if (kept == 0) {
    if (src.digit(0) >= '5') {
      r.str[0] = '1';
      r.len = 1;
      longer = true;
    }
  } else {
    r.len = kept;
    for (int j = 0; j < kept; ++j) r.str[j] = src.digit(j);
    if (src.digit(kept) >= '5') {
      int j = kept - 1;
      while (j >= 0 && r.str[j] == '9') r.str[j--] = '0';
      if (j >= 0) {
        ++r.str[j];
      } else {
        r.str[0] = '1';
        r.str[kept] = '0';
        ++r.len;
        ++r.p;
        longer = true;
      }
    }
  }
  if (longer && !r.lay.e_form) {
    ++r.lay.b;
    if (s.form == real_form::f) ++r.lay.t;
  }
}

real_digits prepare_real(double v, bool is_single, const real_spec& s) {
  real_digits r;
  r.zero = v == 0;
  r.neg = !r.zero && std::signbit(v);
  digit_source src(r.zero ? 1.0 : std::fabs(v), is_single);
  r.p = r.zero ? 0 : src.p();
  r.lay = layout_for(s, r.p);
  if (r.lay.b < -s.d) {
    hide(r, s);
    return r;
  }
  if (r.zero) return r;  // every digit prints as "0"
  const int limit = is_single ? 7 : 16;
  int kept = static_cast<int>(std::min<std::int64_t>(r.lay.t, limit));
  src.settle(kept + 1);
  if (src.p() != r.p) {  // the value lies just below a power of ten
    r.p = src.p();
    r.lay = layout_for(s, r.p);
    kept = static_cast<int>(std::min<std::int64_t>(r.lay.t, limit));
    if (r.lay.b < -s.d) {
      hide(r, s);
      return r;
    }
  }
  round_digits(src, kept, s, r);
  return r;
}

// The columns that the digits, the point and G's tail take (the sign and the exponent are
// checked as they are written).
std::int64_t least_width(const real_digits& r, const real_spec& s) {
  const std::int64_t b = r.lay.b, t = r.lay.t;
  const std::int64_t before = b > 0 ? b : 0;
  return before + 1 + (b < 0 ? -b : 0) + (t > before ? t - before : 0) + (r.lay.g_tail ? std::int64_t{s.e} + 2 : 0);
}

// Characters from..from+count-1 of the digit string (its digits, then zeros).
void append_digits(std::string& out, const real_digits& r, std::int64_t from, std::int64_t count) {
  if (count <= 0) return;
  if (from < r.len) {
    const std::int64_t n = std::min<std::int64_t>(count, r.len - from);
    out.append(r.str + from, static_cast<std::size_t>(n));
    count -= n;
  }
  out.append(static_cast<std::size_t>(count), '0');
}

// The sign, then "0" only when there is no digit at all, b digits, the point, the zeros after
// it when b < 0, and the remaining digits: no zero is ever printed in front of the point when
// there are digits after it.
void put_mantissa(std::string& out, const real_digits& r, bool plus) {
  const std::int64_t b = r.lay.b, t = r.lay.t;
  if (r.neg)
    out.push_back('-');
  else if (plus)
    out.push_back('+');
  if (b == 0 && t == 0) out.push_back('0');
  const std::int64_t before = b > 0 ? b : 0;
  append_digits(out, r, 0, before);
  out.push_back('.');
  if (b < 0) out.append(static_cast<std::size_t>(-b), '0');
  append_digits(out, r, before, t - before);
}

// The exponent x = p - k of an E or D field, when it fits in the field's w columns.
bool append_exponent(std::string& out, std::size_t start, const real_digits& r, const real_spec& s) {
  exponent_part part;
  if (!exponent_of(r.zero ? 0 : r.p - s.k, s.e, s.form == real_form::d ? 'D' : 'E', part)) return false;
  if (static_cast<std::int64_t>(out.size() - start) + part.width() > s.w) return false;
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(part.width()));
  put_exponent(out.data() + at, part);
  return true;
}

std::int32_t asterisks(std::string& out, std::size_t start, std::int32_t w) {
  out.resize(start);
  out.append(static_cast<std::size_t>(w), '*');
  return 0;
}

}  // namespace

f32_editor f32_editor_for(std::int32_t w, std::int32_t d) { return fixed_editor_for(w, d); }

bool edit_f32(char* end, float value, std::int32_t w, std::int32_t d) {
  const f32_editor edit = fixed_editor_for(w, d);
  return edit != nullptr && std::isfinite(value) && edit(end, value, w);
}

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
  if (!std::isfinite(v)) {
    non_finite_field(out, v, s.w);
    return 0;
  }
  if (is_single) {
    char buf[short_field_buffer];
    std::int32_t pad = 0;
    const std::int32_t n = edit_single(buf, v, s, pad);
    if (n >= 0) {
      out.append(buf, static_cast<std::size_t>(n));
      return pad;
    }
  }
  const std::size_t start = out.size();
  const real_digits r = prepare_real(v, is_single, s);
  // A field that cannot fit is asterisks at once, without building a string of d digits.
  if (least_width(r, s) > s.w) return asterisks(out, start, s.w);
  put_mantissa(out, r, s.plus);
  if (r.lay.g_tail) out.append(static_cast<std::size_t>(s.e) + 2, ' ');
  if (r.lay.e_form && !append_exponent(out, start, r, s)) return asterisks(out, start, s.w);
  const std::size_t n = out.size() - start;
  if (n > static_cast<std::size_t>(s.w)) return asterisks(out, start, s.w);
  return static_cast<std::int32_t>(static_cast<std::size_t>(s.w) - n);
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
    return asterisks(out, start, w < 0 ? 0 : w);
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
