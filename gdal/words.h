// 32-bit words of the record files (recio/layouts.h: little-endian on every host) and the blank
// padded texts they hold.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "recio/exact_math.h"
#include "recio/layouts.h"

namespace suitegdal {

using recio::layouts::load_f32;
using recio::layouts::load_i32;
using recio::layouts::load_u32;
using recio::layouts::store_f32;
using recio::layouts::store_i32;
using recio::layouts::store_u32;

// A fixed-length text as a string: trailing blanks and zero bytes dropped, and a zero byte
// inside ends it (metadata and field values are C strings).
inline std::string trimmed_text(const std::byte* p, std::size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  s.resize(std::strlen(s.c_str()));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The longest start of `s` of at most `n` bytes that does not end inside a UTF-8 character:
// the cut moves back over continuation bytes (10xxxxxx).
inline std::size_t utf8_boundary(std::string_view s, std::size_t n) {
  if (s.size() <= n) return s.size();
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

// A text into a fixed-length field: cut to n bytes, blank padded.
inline void store_text(std::byte* p, std::size_t n, std::string_view s) {
  std::memset(p, ' ', n);
  std::memcpy(p, s.data(), s.size() < n ? s.size() : n);
}

}  // namespace suitegdal
