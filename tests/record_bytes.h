// Record files built byte by byte for the tests, independent of the record writer under test:
// file mark 0x4B, each record as length-byte framed segments of up to 128 bytes (129 marks a
// full segment that continues, else the count of the last one), end mark 0x82. Numbers are
// the raw little-endian bytes of 32-bit integers and reals.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace recordbytes {

inline std::string i32(std::int32_t v) {
  std::string s(4, '\0');
  auto u = static_cast<std::uint32_t>(v);
  for (int k = 0; k < 4; ++k) s[k] = static_cast<char>((u >> (8 * k)) & 0xFF);
  return s;
}

inline std::string f32(float v) {
  std::uint32_t u;
  std::memcpy(&u, &v, 4);
  return i32(static_cast<std::int32_t>(u));
}

inline std::string reals(const std::vector<float>& v) {
  std::string s;
  for (float x : v) s += f32(x);
  return s;
}

// One record's data bytes in their segments.
inline std::string record(const std::string& data) {
  std::string s;
  std::size_t at = 0;
  do {
    std::size_t left = data.size() - at;
    std::size_t take = left > 128 ? 128 : left;
    char mark = static_cast<char>(left > 128 ? 129 : take);
    s += mark;
    s.append(data, at, take);
    s += mark;
    at += take;
  } while (at < data.size());
  return s;
}

// A whole file of the records in order; without the end mark when `end_mark` is false.
inline std::string record_file(const std::vector<std::string>& records, bool end_mark = true) {
  std::string s(1, '\x4B');
  for (const auto& r : records) s += record(r);
  if (end_mark) s += '\x82';
  return s;
}

}  // namespace recordbytes
