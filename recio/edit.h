// Output field editors: the text of one integer or real field, as formatted and list-directed
// writing place it in a record.
//
// Pending blanks: a field is right-justified in its w columns, and its leading blanks are not
// characters yet (they are written only if a character follows in the record). So every editor
// appends only the field's characters after its leading blanks to `out` and returns the number
// of leading blanks; the characters appended plus the returned count make exactly w columns
// (a field that does not fit is w asterisks, with no leading blanks). The helper `*_field`
// forms append the leading blanks too, for callers that want the whole field as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "recio/exact_math.h"

namespace recio::detail {

enum class real_form : std::uint8_t { f, e, d, g };

struct real_spec {
  real_form form = real_form::f;
  std::int32_t w = 0;
  std::int32_t d = 1;
  std::int32_t e = 2;  // exponent digits (E, G; D uses 2)
  std::int32_t k = 0;  // scale factor
  bool plus = false;   // plus signs on (SP)
};

// A real value under F, E, D or G. is_single: the value came from a 32-bit real (at most 7
// digits are printed, later digits print as "0"); otherwise at most 16. Non-finite values give
// the texts of non_finite_text filled with "." to w.
std::int32_t edit_real(std::string& out, double v, bool is_single, const real_spec& s);
void edit_real_field(std::string& out, double v, bool is_single, const real_spec& s);

// The fields that edit_real_chars takes are at most short_field columns wide; its buffer holds
// short_field_buffer characters (it may write scratch bytes beyond the field's end).
inline constexpr std::int32_t short_field = 100;
inline constexpr std::size_t short_field_buffer = 160;

// edit_real into a character buffer, for the common fields of 32-bit values: F and E without
// a scale factor, w and d up to short_field. Returns the number of characters written and sets
// the leading blanks in pad, or returns -1 for a field it does not take (edit_real does those).
std::int32_t edit_real_chars(char* buf, double v, bool is_single, const real_spec& s, std::int32_t& pad);

// Fw.d without a scale factor or plus signs for a finite 32-bit value, written right-justified
// so that its last character is end[-1]; the w columns in front of end must hold blanks, and
// the 16 bytes in front of them may be written, with blanks only (fields are built from the
// last to the first). The value times 10^d is exact in double, so the digits come from one
// scaled integer. False, with nothing written, for a field it does not take (d above 9, w
// above 19, a value that is not finite); edit_real does those.
bool edit_f32(char* end, float v, std::int32_t w, std::int32_t d);

// The editor of edit_f32 for one field Fw.d, chosen once where a record is laid out: it takes
// finite values only. Null for a field that edit_f32 does not take.
using f32_editor = bool (*)(char* end, float value, std::int32_t w);
f32_editor f32_editor_for(std::int32_t w, std::int32_t d);

// An integer under Iw.m (m = 1 when not given in the format).
std::int32_t edit_integer(std::string& out, std::int64_t v, std::int32_t w, std::int32_t m, bool plus);
void edit_integer_field(std::string& out, std::int64_t v, std::int32_t w, std::int32_t m, bool plus);

// "1#INF", "1#NAN" or "1#IND" for a value that is not a finite number (empty for a finite one).
std::string_view non_finite_text(double v);
// The non-finite text in exactly w columns: cut to w, or filled with "." to w.
void non_finite_field(std::string& out, double v, std::int32_t w);

// The decimal exponent p of v = 0.d1d2... x 10^p (d1 not zero) after rounding half away from
// zero to `digits` significant digits (capped at 7 for a 32-bit value, 16 otherwise): 9.9999996
// shown with 7 digits has p = 2. Zero has p = 0. v must be finite.
std::int32_t decimal_exponent(double v, bool is_single, std::int32_t digits);

}  // namespace recio::detail
