// Input field conversions: the text of one field of an input record turned into the bytes of
// one item element. Shared by formatted reading (one field per data item) and list-directed
// reading (one value per item). Every failure throws run_error with its number only; the
// statement adds its kind and file name.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "recio/exact_math.h"
#include "recio/tens.h"

namespace recio::detail {

// How blanks inside a numeric field count: dropped (BN, the start of every statement) or as
// zeros (BZ).
enum class blanks : std::uint8_t { null, zero };

// The characters of a numeric field that take part in its value: blanks and tabs dropped (or
// turned into zeros under BZ, except right after an exponent letter) and leading zeros dropped.
// A real field may hold at most `capacity` such characters.
struct numeric_text {
  static constexpr std::size_t capacity = 100;
  char chars[capacity];
  std::size_t size = 0;
  bool too_long = false;  // more than `capacity` characters take part (the rest are not kept)
  bool zeros_dropped = false;  // leading zeros were dropped: the number had a digit there
  std::string_view view() const { return {chars, size}; }
};
void prepare_numeric(std::string_view field, blanks b, numeric_text& out);

// I: optional sign and decimal digits, or base#digits (base 2 to 36, none meaning 16). Stores
// into an integer of `size` bytes (1, 2 or 4); 6100 beyond that item's range, 6101 for a
// character foreign to the integer.
void read_integer_field(std::string_view field, blanks b, void* data, std::uint32_t size);

// F, E, D, G with d digits of implied fraction and scale factor k: stores a 32-bit (size 4) or
// 64-bit (size 8) real correctly rounded. 6102, 6103, 6104.
void read_real_field(std::string_view field, blanks b, std::int32_t d, std::int32_t k, void* data,
                     std::uint32_t size);

// The common F field of a 32-bit real, w = 8 to 16 characters, read in one pass for planned
// reads: leading blanks, a sign, at most 7 digits on each side of the point (9 in all) and
// blanks to the field's end, the w characters all present. True, with the value stored as
// read_real_field would store it under BN with no scale factor; false, with nothing stored,
// for any other field, which read_real_field then reads. The digits make one integer of at
// most 2^24, exact in a 32-bit real, so one division by the power of ten of the fraction
// rounds it correctly. Inline: it is the whole work of most fields of a planned read.
inline bool read_common_f32(const char* field, std::size_t w, void* data) {
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
  (void)field, (void)w, (void)data;
  return false;  // the one division below must round in the precision of a 32-bit real
#else
  if (w < 8 || w > 16) return false;
  const char* p = field;
  const char* const end = field + w;
  while (p != end && *p == ' ') ++p;
  if (p == end) return false;
  const bool negative = *p == '-';
  if (negative || *p == '+') ++p;
  std::uint32_t value = 0;  // wraps only for more digits than are taken, which refuse below
  const char* const whole = p;
  for (; p != end && static_cast<unsigned char>(*p - '0') < 10; ++p) value = value * 10 + static_cast<unsigned>(*p - '0');
  const auto n1 = static_cast<std::size_t>(p - whole);
  if (p == end || *p != '.' || n1 > 7) return false;
  const char* const part = ++p;
  for (; p != end && static_cast<unsigned char>(*p - '0') < 10; ++p) value = value * 10 + static_cast<unsigned>(*p - '0');
  const auto n2 = static_cast<std::size_t>(p - part);
  if (n2 > 7 || n1 + n2 == 0 || n1 + n2 > 9) return false;
  while (p != end && *p == ' ') ++p;
  if (p != end || value > (1u << 24)) return false;
  float v = static_cast<float>(value);
  v /= pow10_f32[n2];
  if (negative) v = -v;
  std::memcpy(data, &v, sizeof v);
  return true;
#endif
}

// L: optional ".", then T or F in either case; the rest ignored. 6507 otherwise.
void read_logical_field(std::string_view field, void* data, std::uint32_t size);

// Z: hexadecimal digits filling an item of `size` bytes: from its most significant byte towards
// its least (numbers, so the text reads most significant first: from the last byte on a
// little-endian host), or from its first byte on (character).
// Blanks and tabs are not digits and are passed over. 6510 for any other character.
enum class byte_order : std::uint8_t { value, character };
void read_hex_field(std::string_view field, void* data, std::uint32_t size, byte_order order);

// A and Aw: `avail` holds the record's characters from the field's start, at most w of them
// (fewer when the record ends first); w is the field width (the item length when not given).
void read_character_field(std::string_view avail, std::size_t w, char* data, std::size_t len);

}  // namespace recio::detail
