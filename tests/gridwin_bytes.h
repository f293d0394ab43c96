// Standard grid files built byte by byte for the grid tests, independent of the record writer
// under test, as record files of record_bytes.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "record_bytes.h"

namespace gridbytes {

using recordbytes::f32;
using recordbytes::i32;
using recordbytes::reals;
using recordbytes::record;
using recordbytes::record_file;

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
  return record_file(recs);
}

}  // namespace gridbytes
