// Writes a standard grid file of ncol x nrow nodes with one value each (evenly spaced columns),
// and optionally the same node values as a raw 32-bit little-endian band with its ENVI header,
// for comparing window cuts with other tools on identical data.
// Usage: gridgen <ncol> <nrow> <grid file> [raw band file]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using benchsupport::out_file;

float node_value(long i, long j) { return static_cast<float>((i * 7 + j * 13) % 1000) * 0.25f; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: gridgen <ncol> <nrow> <grid file> [raw band file]\n");
    return 2;
  }
  const long ncol = std::atol(argv[1]);
  const long nrow = std::atol(argv[2]);
  benchsupport::record_writer grid(argv[3]);
  out_file* band = argc > 4 ? new out_file(argv[4]) : nullptr;

  // The header: title, ident, ncol, nrow, nval, x0, dx, y0, dy (92 bytes).
  unsigned char head[92];
  std::memset(head, ' ', 64);
  std::memcpy(head, "generated grid", 14);
  const std::int32_t counts[3] = {static_cast<std::int32_t>(ncol), static_cast<std::int32_t>(nrow), 1};
  const float place[4] = {1000.0f, 25.0f, 5000.0f, -25.0f};
  std::memcpy(head + 64, counts, sizeof counts);
  std::memcpy(head + 76, place, sizeof place);
  grid.put_record(head, sizeof head);

  std::vector<float> row(static_cast<std::size_t>(ncol) + 1);
  for (long i = 1; i <= nrow; ++i) {
    row[0] = static_cast<float>(i);
    for (long j = 1; j <= ncol; ++j) row[static_cast<std::size_t>(j)] = node_value(i, j);
    grid.put_record(row.data(), row.size() * sizeof(float));
    if (band) band->put(row.data() + 1, static_cast<std::size_t>(ncol) * sizeof(float));
  }

  if (band) {
    delete band;
    std::string hdr = argv[4];
    const auto dot = hdr.rfind('.');
    if (dot != std::string::npos && hdr.find('/', dot) == std::string::npos) hdr.resize(dot);
    hdr += ".hdr";
    std::FILE* h = std::fopen(hdr.c_str(), "w");
    if (!h) return 1;
    std::fprintf(h,
                 "ENVI\nsamples = %ld\nlines = %ld\nbands = 1\nheader offset = 0\nfile type = ENVI Standard\n"
                 "data type = 4\ninterleave = bsq\nbyte order = 0\n",
                 ncol, nrow);
    std::fclose(h);
  }
  return 0;
}
