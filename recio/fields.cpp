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

// The fields of a planned read from one record, in order, as the general reading cuts them: a
// numeric field ends at w characters, the record's end or a comma (consumed); X stops at the

}  // namespace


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

// The exponent from s[i] on: a letter E or D with an optional sign, or a sign alone, then at
// least one digit. A letter or a sign with no digit behind it (a field cut off by its width:
// "1.5E", "1.5E+", "1.5-") is not a number. zeros_dropped: leading zeros were dropped from the
// field, so the mantissa had a digit.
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
  if (i == s.size()) fail(err::real_bad_char);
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
