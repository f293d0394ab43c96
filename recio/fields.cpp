#include "recio/fields.h"

#include <bit>
#include <cfloat>
#include <charconv>
#include <iterator>
#include <cstring>
#include <limits>
#include <system_error>

#include "recio/errors.h"
#include "recio/chars.h"
#include "recio/tens.h"

namespace recio::detail {
namespace {

bool is_exponent_letter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

// Walks a numeric field giving the characters that take part in its value, one at a time, so
// that integers of any field width need no buffer.
class numeric_chars {
 public:
  numeric_chars(std::string_view field, blanks b) : field_(field), blanks_(b) {}

  // The next character, or -1 at the end of the field.
  int next() {
    while (at_ < field_.size()) {
      const char c = field_[at_++];
      if (is_blank(c)) {
        // Under BZ a blank is a zero, except in the run of blanks right after an exponent
        // letter, where a zero would change nothing but a blank-padded "E 2" must still read.
        if (blanks_ == blanks::null || after_letter_) continue;
        if (!started_) {  // a leading zero, dropped
          dropped_ = true;
          continue;
        }
        return '0';
      }
      after_letter_ = is_exponent_letter(c);
      if (!started_) {
        if (c == '0') {
          dropped_ = true;
          continue;
        }
        started_ = true;
      }
      return static_cast<unsigned char>(c);
    }
    return -1;
  }

  // Whether zeros in front of the first other character were dropped.
  bool dropped_zeros() const { return dropped_; }

 private:
  std::string_view field_;
  blanks blanks_;
  std::size_t at_ = 0;
  bool started_ = false;
  bool after_letter_ = false;
  bool dropped_ = false;
};

int digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return 99;
}

void store_integer(std::int64_t v, void* data, std::uint32_t size) {
  if (size == 1) {
    const auto x = static_cast<std::int8_t>(v);
    std::memcpy(data, &x, 1);
  } else if (size == 2) {
    const auto x = static_cast<std::int16_t>(v);
    std::memcpy(data, &x, 2);
  } else {
    const auto x = static_cast<std::int32_t>(v);
    std::memcpy(data, &x, 4);
  }
}

std::int64_t integer_limit(std::uint32_t size, bool negative) {
  const int bits = size == 1 ? 8 : size == 2 ? 16 : 32;
  const std::int64_t top = std::int64_t{1} << (bits - 1);
  return negative ? top : top - 1;
}

// Zero keeps its sign, as the conversion of "-0" would.
void store_real_zero(bool negative, void* data, std::uint32_t size) {
  if (size == 4) {
    const float z = negative ? -0.0f : 0.0f;
    std::memcpy(data, &z, 4);
  } else {
    const double z = negative ? -0.0 : 0.0;
    std::memcpy(data, &z, 8);
  }
}

// The decimal text [first, last) of a magnitude, correctly rounded to T and stored with its
// sign. std::from_chars rounds the decimal value correctly to the target precision, so a
// 32-bit item is never rounded twice through a 64-bit value. Beyond T's range the value is an
// overflow when the text's magnitude is large (`large`), else it underflows to zero.
template <class T>
void convert_decimal(const char* first, const char* last, bool large, bool negative, void* data) {
  T v = 0;
  const auto r = std::from_chars(first, last, v);
  if (r.ec == std::errc::result_out_of_range) {
    if (large) fail(err::real_overflow);
    v = 0;
  }
  if (negative) v = -v;
  std::memcpy(data, &v, sizeof v);
}

// The common real field: blanks, an optional sign, then digits holding one decimal point and
// at least one digit, and under BN nothing but blanks after them. Its characters are already
// the decimal text of the value, which is converted in place. Any other field, and any value
// out of range, is left to the general reading (false).
template <class T>
bool convert_plain(const char* first, const char* last, bool negative, void* data) {
  T v = 0;
  const auto r = std::from_chars(first, last, v);
  if (r.ec != std::errc{} || r.ptr != last) return false;
  if (negative) v = -v;
  std::memcpy(data, &v, sizeof v);
  return true;
}

// Exact powers of ten of each precision: 10^0 to 10^10 are exact as 32-bit reals, 10^0 to
// 10^22 as 64-bit reals.
constexpr const auto& float_tens = pow10_f32;
constexpr const auto& double_tens = pow10_f64;

// The value digits / 10^fraction when both are exact in T: one division, which rounds the
// exact quotient correctly, is then the correctly rounded value of the decimal text. Needs
// arithmetic in T's own precision (no wider intermediate), as on every SSE machine.
template <class T>
bool exact_quotient(std::uint64_t digits, std::size_t fraction, bool negative, void* data) {
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
  constexpr std::uint64_t exact_below = std::uint64_t{1} << std::numeric_limits<T>::digits;
  constexpr std::size_t tens = sizeof(T) == 4 ? std::size(float_tens) : std::size(double_tens);
  if (digits > exact_below || fraction >= tens) return false;
  T v = static_cast<T>(digits);
  if constexpr (sizeof(T) == 4)
    v /= float_tens[fraction];
  else
    v /= double_tens[fraction];
  if (negative) v = -v;
  std::memcpy(data, &v, sizeof v);
  return true;
#else
  (void)digits, (void)fraction, (void)negative, (void)data;
  return false;
#endif
}

bool read_plain_real(std::string_view field, blanks b, void* data, std::uint32_t size) {
  const char* p = field.data();
  const char* const end = p + field.size();
  while (p != end && is_blank(*p)) ++p;
  const char* const start = p;
  bool negative = false;
  if (p != end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  const char* const digits = p;
  const char* point = nullptr;
  std::uint64_t value = 0;  // the digits as an integer, while it stays below 10^19
  bool digit = false;
  for (; p != end; ++p) {
    if (*p >= '0' && *p <= '9') {
      digit = true;
      if (value < std::uint64_t{1000000000000000000}) value = value * 10 + static_cast<unsigned>(*p - '0');
      else value = ~std::uint64_t{0};
    } else if (*p == '.' && point == nullptr) {
      point = p;
    } else {
      break;
    }
  }
  const char* const stop = p;
  if (b == blanks::null)
    while (p != end && is_blank(*p)) ++p;
  // At most 100 characters take part in a value; longer texts go the general way.
  if (p != end || point == nullptr || !digit || stop - start > static_cast<std::ptrdiff_t>(numeric_text::capacity))
    return false;
  const auto fraction = static_cast<std::size_t>(stop - point - 1);
  if (size == 4) {
    if (exact_quotient<float>(value, fraction, negative, data)) return true;
    return convert_plain<float>(digits, stop, negative, data);
  }
  if (exact_quotient<double>(value, fraction, negative, data)) return true;
  return convert_plain<double>(digits, stop, negative, data);
}

// ---- real fields of 8 to 16 characters, word by word ----

// A word of eight characters, the first in its lowest byte on any host.
std::uint64_t load_word(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t r = 0;
    for (int j = 0; j < 8; ++j) r |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[j])) << (8 * j);
    return r;
  }
  return x;
}

constexpr std::uint64_t blank_chars = 0x2020202020202020ull;

// How many of the word's characters, from the first, are digits (8 when all are).
int leading_digits(std::uint64_t x) {
  const std::uint64_t t = x ^ zero_chars;  // digits become 0 to 9
  // A byte of 10 or more (or with its top bit set) gets its top bit; no byte carries into the
  // next before the first such byte.
  const std::uint64_t other = ((t + 0x7676767676767676ull) | t) & 0x8080808080808080ull;
  return other == 0 ? 8 : std::countr_zero(other) / 8;
}

// The value of the first n (0 to 7) characters of the word, all digits: they are moved to the
// end of the word behind zeros, and the eight digits are combined in lanes, pairs, then halves.
std::uint32_t digits_value(std::uint64_t x, int n) {
  if (n == 0) return 0;
  std::uint64_t v = (x << (8 * (8 - n))) | (zero_chars >> (8 * n));
  v -= zero_chars;
  v = v * 10 + (v >> 8);
  v = (((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
       (((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
  return static_cast<std::uint32_t>(v);
}

// A field of 8 to 16 characters as two words read once: its first eight characters, and
// characters 8 to 15 with blanks from the field's end on. Every word of the field (blanks behind
// its end) is cut from those two in registers.
struct field_words {
  std::uint64_t first;
  std::uint64_t second;

  field_words(const char* field, std::size_t w)
      : first(load_word(field)),
        second(w == 8    ? blank_chars
               : w == 16 ? load_word(field + 8)
                         : (load_word(field + w - 8) >> (8 * (16 - w))) | (blank_chars << (8 * (w - 8)))) {}

  // The eight characters from position `pos` (0 to 16).
  std::uint64_t at(std::size_t pos) const {
    if (pos == 0) return first;
    if (pos < 8) return (first >> (8 * pos)) | (second << (64 - 8 * pos));
    if (pos == 8) return second;
    if (pos < 16) return (second >> (8 * (pos - 8))) | (blank_chars << (64 - 8 * (pos - 8)));
    return blank_chars;
  }
};

// The common real field of 8 to 16 characters, word by word: leading blanks, a sign, at
// most 7 digits, the point, at most 7 digits, trailing blanks. The field's first and last eight
// characters are read once (field_words), so that nothing is read back from memory just
// written. False for any other field, which the general reading then reads; what this reads,
// it reads to the same value.
bool read_words_f32(const char* field, std::size_t w, float& out) {
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
  return false;  // the one division below must round in the precision of a 32-bit real
#endif
  if (w < 8 || w > 16) return false;
  const field_words words(field, w);
  const std::uint64_t lead = words.first ^ blank_chars;
  if (lead == 0) return false;
  std::size_t i = static_cast<std::size_t>(std::countr_zero(lead) / 8);
  bool negative = false;
  const char c = static_cast<char>(words.at(i));
  if (c == '-' || c == '+') {
    negative = c == '-';
    ++i;
  }
  const std::uint64_t whole = words.at(i);
  const int n1 = leading_digits(whole);
  if (n1 == 8 || static_cast<char>(whole >> (8 * n1)) != '.') return false;
  const std::size_t j = i + static_cast<std::size_t>(n1) + 1;
  const std::uint64_t part = words.at(j);
  const int n2 = leading_digits(part);
  if (n2 == 8 || n1 + n2 == 0 || n1 + n2 > 9) return false;
  const std::size_t k = j + static_cast<std::size_t>(n2);
  const std::size_t rest = w - k;  // blanks up to the field's end
  if (rest > 8) return false;
  if (rest > 0 && ((words.at(k) ^ blank_chars) & (~0ull >> (8 * (8 - rest)))) != 0) return false;
  const std::uint64_t value = std::uint64_t{digits_value(whole, n1)} * pow10_u64[n2] + digits_value(part, n2);
  if (value > (1u << 24)) return false;
  float v = static_cast<float>(value);
  v /= float_tens[n2];
  out = negative ? -v : v;
  return true;
}

// The fields of a planned read from one record, in order, as the general reading cuts them: a
// numeric field ends at w characters, the record's end or a comma (consumed); X stops at the

}  // namespace

bool read_real_words(const char* field, std::size_t w, void* data) {
  float v;
  if (!read_words_f32(field, w, v)) return false;
  std::memcpy(data, &v, sizeof v);
  return true;
}

void prepare_numeric(std::string_view field, blanks b, numeric_text& out) {
  out.size = 0;
  out.too_long = false;
  numeric_chars in(field, b);
  for (int c = in.next(); c >= 0; c = in.next()) {
    if (out.size == numeric_text::capacity) {
      out.too_long = true;
      return;
    }
    out.chars[out.size++] = static_cast<char>(c);
  }
  out.zeros_dropped = in.dropped_zeros();
}

void read_integer_field(std::string_view field, blanks b, void* data, std::uint32_t size) {
  numeric_chars in(field, b);
  bool negative = false;
  bool sign_allowed = true;
  bool hashed = false;   // past "#": the digits are in `base`
  bool digits = false;   // a digit since the start or since "#"
  int base = 10;
  std::uint64_t value = 0;
  bool overflow = false;  // beyond every item's range; a foreign character still wins
  constexpr std::uint64_t cap = std::uint64_t{1} << 40;
  for (int c = in.next(); c >= 0; c = in.next()) {
    if (sign_allowed && (c == '+' || c == '-')) {
      negative = c == '-';
      sign_allowed = false;
      continue;
    }
    sign_allowed = false;
    if (c == '#' && !hashed) {
      // The decimal digits in front of "#" are the base; none means 16.
      if (!digits)
        base = 16;
      else if (overflow || value < 2 || value > 36)
        fail(err::int_bad_char);
      else
        base = static_cast<int>(value);
      hashed = true;
      digits = false;
      value = 0;
      continue;
    }
    const int dv = digit_value(c);
    if (dv >= base) fail(err::int_bad_char);
    digits = true;
    if (!overflow) {
      value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(dv);
      overflow = value > cap;
    }
  }
  if (overflow || value > static_cast<std::uint64_t>(integer_limit(size, negative))) fail(err::int_overflow);
  const auto v = static_cast<std::int64_t>(value);
  store_integer(negative ? -v : v, data, size);
}

namespace {

// A real field's number as significant digits and a power of ten, while its text is read.
struct real_parts {
  char digits[numeric_text::capacity + 24];  // without leading zeros; room for "e" and the power
  std::size_t nd = 0;
  bool negative = false;
  bool point = false;
  bool mantissa_digit = false;  // a digit in front of the exponent
  std::int64_t fraction = 0;    // digits after the point, leading zeros included
  bool exponent = false;
  std::int64_t exp_value = 0;
};

// The sign and the digits with at most one point. Returns where the exponent starts.
std::size_t read_mantissa(std::string_view s, real_parts& r) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) r.negative = s[i++] == '-';
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      r.mantissa_digit = true;
      if (r.point) ++r.fraction;
      if (r.nd == 0 && c == '0') continue;  // a leading zero of the digit string
      r.digits[r.nd++] = c;
    } else if (c == '.') {
      if (r.point) fail(r.mantissa_digit ? err::real_bad_char : err::real_second_point);
      r.point = true;
    } else {
      break;
    }
  }
  return i;
}

// The exponent from s[i] on: a letter E or D with an optional sign, or a sign alone, then
// digits. zeros_dropped: leading zeros were dropped from the field, so the mantissa had a digit.
void read_exponent(std::string_view s, std::size_t i, bool zeros_dropped, real_parts& r) {
  const char c = s[i];
  if (is_exponent_letter(c)) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  } else if (c == '+' || c == '-') {
    ++i;
  } else {
    fail(err::real_bad_char);
  }
  const bool negative = s[i - 1] == '-';
  r.exponent = true;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') fail(err::real_bad_char);
    if (r.exp_value < 100000000) r.exp_value = r.exp_value * 10 + (s[i] - '0');
  }
  if (negative) r.exp_value = -r.exp_value;
  // Dropped leading zeros were digits of the mantissa: "0E5" and "0.E0" are zero.
  if (!r.mantissa_digit && !zeros_dropped) fail(err::real_bad_char);
}

// Stores digits x 10^exp10 with the item's precision. Without a point the last d digits are
// the fraction; without an exponent the scale factor k divides by 10^k.
void store_real(real_parts& r, std::int32_t d, std::int32_t k, void* data, std::uint32_t size) {
  // Trailing zeros of the digit string only move the power of ten.
  std::int64_t exp10 = r.exponent ? r.exp_value : -std::int64_t{k};
  exp10 -= r.point ? r.fraction : std::int64_t{d};
  std::size_t kept = r.nd;
  while (kept > 0 && r.digits[kept - 1] == '0') --kept;
  exp10 += static_cast<std::int64_t>(r.nd - kept);
  if (kept == 0) {
    store_real_zero(r.negative, data, size);
    return;
  }
  // The magnitude's decimal exponent (value = 0.digits x 10^magnitude) decides overflow and
  // underflow before the exact conversion is asked for.
  const std::int64_t magnitude = exp10 + static_cast<std::int64_t>(kept);
  if (magnitude > 400) fail(err::real_overflow);
  if (magnitude < -400) {
    store_real_zero(r.negative, data, size);
    return;
  }
  r.digits[kept] = 'e';
  auto [end, ec] = std::to_chars(r.digits + kept + 1, r.digits + sizeof r.digits, exp10);
  (void)ec;
  if (size == 4)
    convert_decimal<float>(r.digits, end, magnitude > 0, r.negative, data);
  else
    convert_decimal<double>(r.digits, end, magnitude > 0, r.negative, data);
}

}  // namespace

void read_real_field(std::string_view field, blanks b, std::int32_t d, std::int32_t k, void* data,
                     std::uint32_t size) {
  if (k == 0 && read_plain_real(field, b, data, size)) return;
  numeric_text text;
  prepare_numeric(field, b, text);
  if (text.too_long) fail(err::real_bad_char);
  const std::string_view s = text.view();
  real_parts r;
  const std::size_t i = read_mantissa(s, r);
  if (i < s.size()) read_exponent(s, i, text.zeros_dropped, r);
  store_real(r, d, k, data, size);
}

void read_logical_field(std::string_view field, void* data, std::uint32_t size) {
  std::size_t i = 0;
  while (i < field.size() && is_blank(field[i])) ++i;
  if (i < field.size() && field[i] == '.') ++i;
  if (i >= field.size()) fail(err::logical_bad);
  const char c = field[i];
  std::int64_t v;
  if (c == 'T' || c == 't')
    v = 1;
  else if (c == 'F' || c == 'f')
    v = 0;
  else
    fail(err::logical_bad);
  store_integer(v, data, size);
}

void read_hex_field(std::string_view field, void* data, std::uint32_t size, byte_order order) {
  auto* bytes = static_cast<unsigned char*>(data);
  // Count the digits first: the text is padded on the left to two digits per byte, and only
  // the rightmost two per byte fit.
  std::size_t digits = 0;
  for (const char c : field) {
    if (is_blank(c)) continue;
    if (digit_value(static_cast<unsigned char>(c)) >= 16) fail(err::hex_bad);
    ++digits;
  }
  const std::size_t nibbles = 2 * std::size_t{size};
  std::size_t skip = digits > nibbles ? digits - nibbles : 0;
  std::size_t slot = digits < nibbles ? nibbles - digits : 0;  // nibbles of left padding
  std::memset(bytes, 0, size);
  for (const char c : field) {
    if (is_blank(c)) continue;
    if (skip > 0) {
      --skip;
      continue;
    }
    const auto v = static_cast<unsigned char>(digit_value(static_cast<unsigned char>(c)));
    const std::size_t pair = slot / 2;
    // A number's least significant byte is its last one on a little-endian host.
    const bool from_last = order == byte_order::value && std::endian::native == std::endian::little;
    const std::size_t at = from_last ? size - 1 - pair : pair;
    bytes[at] = static_cast<unsigned char>(bytes[at] | (slot % 2 == 0 ? v << 4 : v));
    ++slot;
  }
}

void read_character_field(std::string_view avail, std::size_t w, char* data, std::size_t len) {
  std::string_view take = avail;
  if (w > len) {
    const std::size_t skip = w - len;
    take = skip < avail.size() ? avail.substr(skip) : std::string_view{};
  }
  if (take.size() > len) take = take.substr(0, len);
  if (!take.empty()) std::memcpy(data, take.data(), take.size());
  if (take.size() < len) std::memset(data + take.size(), ' ', len - take.size());
}

}  // namespace recio::detail
