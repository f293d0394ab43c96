// Standard grid files built byte by byte for the grid tests, independent of the record writer
// under test: file mark 0x4B, each record as length-byte framed segments of up to 128 bytes
// (129 marks a full segment that continues), end mark 0x82.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace gridbytes {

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
inline std::string file(const std::vector<std::string>& records, bool end_mark = true) {
  std::string s(1, '\x4B');
  for (const auto& r : records) s += record(r);
  if (end_mark) s += '\x82';
  return s;
}

// The header record's 92 data bytes; the texts are blank padded to 56 and 8 characters.
struct header {
  std::string title = "test grid";
  std::string ident = "ident";
  std::int32_t ncol = 1, nrow = 1, nval = 1;
  float x0 = 0, dx = 1, y0 = 0, dy = 1;

  std::string bytes() const {
    std::string t = title, i = ident;
    t.resize(56, ' ');
    i.resize(8, ' ');
    return t + i + i32(ncol) + i32(nrow) + i32(nval) + f32(x0) + f32(dx) + f32(y0) + f32(dy);
  }
};

// The value the test grids hold at node position p (1 to ncol x nval) of row i: 100 x i + p,
// and i itself as the row's rowlead, so every listed number tells where it came from.
inline float node(int i, int p) { return static_cast<float>(100 * i + p); }

inline std::string row(int i, int n) {
  std::string s = f32(static_cast<float>(i));
  for (int p = 1; p <= n; ++p) s += f32(node(i, p));
  return s;
}

// A grid of nrow rows as these helpers fill them, with the column coordinate record `coords`
// after the header when dx is 0.0.
inline std::string grid(const header& h, const std::vector<float>& coords = {}) {
  std::vector<std::string> recs{h.bytes()};
  if (h.dx == 0.0f) recs.push_back(reals(coords));
  for (int i = 1; i <= h.nrow; ++i) recs.push_back(row(i, h.ncol * h.nval));
  return file(recs);
}

}  // namespace gridbytes
