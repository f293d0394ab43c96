// 32-bit words of the record files, which are little-endian on every host, and the blank padded
// texts they hold.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace suitegdal {

inline std::uint32_t load_u32(const std::byte* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}
inline float load_f32(const std::byte* p) { return std::bit_cast<float>(load_u32(p)); }
inline std::int32_t load_i32(const std::byte* p) { return static_cast<std::int32_t>(load_u32(p)); }

inline void store_u32(std::byte* p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}
inline void store_f32(std::byte* p, float v) { store_u32(p, std::bit_cast<std::uint32_t>(v)); }
inline void store_i32(std::byte* p, std::int32_t v) { store_u32(p, static_cast<std::uint32_t>(v)); }

// A fixed-length text as a string: trailing blanks and zero bytes dropped, and a zero byte
// inside ends it (metadata and field values are C strings).
inline std::string trimmed_text(const std::byte* p, std::size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  s.resize(std::strlen(s.c_str()));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A text into a fixed-length field: cut to n bytes, blank padded.
inline void store_text(std::byte* p, std::size_t n, std::string_view s) {
  std::memset(p, ' ', n);
  std::memcpy(p, s.data(), s.size() < n ? s.size() : n);
}

}  // namespace suitegdal
