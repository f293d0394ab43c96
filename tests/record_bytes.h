// Record files built byte by byte for the tests, independent of the record writer under test
// (the layout is testing/records.h's reference framing). Numbers are the raw little-endian
// bytes of 32-bit integers and reals.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "testing/records.h"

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

// One record's data bytes in their segments, and a whole file of records: the reference
// layout of testing/records.h.
inline std::string record(const std::string& data) { return suitetest::framed_record(data); }
inline std::string record_file(const std::vector<std::string>& records, bool end_mark = true) {
  return suitetest::framed_file(records, end_mark);
}

}  // namespace recordbytes
