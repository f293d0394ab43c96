// Times gridwin cutting one window out of a generated grid (gridgen), side by side in one run
// with `cat` of the whole grid to /dev/null (the bytes gridwin must read when the window lies at
// the end) and, when it is installed, gdal_translate -srcwin on the same values as a raw band.
// Reports the best wall time of each, the ratios and each child's peak memory, and checks that
// gridwin's window holds the same values as the other tool's.
// Usage: gridwin_bench <work directory> <r1> <r2> <c1> <c2> [repeats]
//   the directory holds grid.grd and, for the comparison, band.bin with band.hdr
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using benchsupport::errors_to;
using benchsupport::file_size;
using benchsupport::keep_best;
using benchsupport::outcome;
using benchsupport::own_dir;

// Every child's standard error joins its output, so that the screens hold all it said.
outcome run_child(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                  const std::string& in, const std::string& out) {
  return benchsupport::run_child(program, args, dir, in, out, errors_to::output);
}

std::string find_in_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  std::size_t at = 0;
  while (at <= p.size()) {
    std::size_t end = p.find(':', at);
    if (end == std::string::npos) end = p.size();
    const std::string candidate = p.substr(at, end - at) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return {};
}

std::vector<unsigned char> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The data bytes of every record of a segmented file.
std::vector<std::vector<unsigned char>> records_of(const std::vector<unsigned char>& f) {
  std::vector<std::vector<unsigned char>> recs;
  std::size_t at = 1;
  while (at < f.size() && f[at] != 0x82) {
    std::vector<unsigned char> r;
    for (;;) {
      const unsigned mark = f[at];
      const std::size_t n = mark == 129 ? 128 : mark;
      r.insert(r.end(), f.begin() + static_cast<long>(at + 1), f.begin() + static_cast<long>(at + 1 + n));
      at += n + 2;
      if (mark != 129) break;
    }
    recs.push_back(std::move(r));
  }
  return recs;
}

// gridwin's window rows (without their rowlead) against the raw window of the other tool.
bool same_values(const std::string& grid, const std::string& raw, long nrow, long ncol) {
  const auto recs = records_of(slurp(grid));
  const auto band = slurp(raw);
  if (recs.size() != static_cast<std::size_t>(nrow) + 1 || band.size() != static_cast<std::size_t>(nrow * ncol) * 4)
    return false;
  for (long i = 0; i < nrow; ++i) {
    const auto& r = recs[static_cast<std::size_t>(i) + 1];
    if (r.size() != static_cast<std::size_t>(ncol + 1) * 4) return false;
    if (std::memcmp(r.data() + 4, band.data() + i * ncol * 4, static_cast<std::size_t>(ncol) * 4) != 0) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: gridwin_bench <work directory> <r1> <r2> <c1> <c2> [repeats]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const long r1 = std::atol(argv[2]), r2 = std::atol(argv[3]), c1 = std::atol(argv[4]), c2 = std::atol(argv[5]);
  const int repeats = argc > 6 ? std::atoi(argv[6]) : 3;
  const std::string program = own_dir() + "/../bin/gridwin";
  const std::string cat = find_in_path("cat");
  std::string gdal = find_in_path("gdal_translate");
  if (access((dir + "/band.bin").c_str(), R_OK) != 0) gdal.clear();

  {
    std::FILE* a = std::fopen((dir + "/answers").c_str(), "wb");
    if (!a) return 1;
    std::fprintf(a, "grid.grd\nyes\nwindow.grd\n%ld %ld %ld %ld\n", r1, r2, c1, c2);
    std::fclose(a);
  }
  const std::vector<std::string> gdal_args{"-q", "-of", "ENVI", "-srcwin", std::to_string(c1 - 1),
                                           std::to_string(r1 - 1), std::to_string(c2 - c1 + 1),
                                           std::to_string(r2 - r1 + 1), "band.bin", "gdal_window.bin"};

  run_child(cat, {"grid.grd"}, dir, "answers", "/dev/null");  // the grid into the page cache
  outcome g, c, t;
  for (int k = 0; k < repeats; ++k) {
    keep_best(g, run_child(program, {}, dir, "answers", "gridwin.screen"));
    keep_best(c, run_child(cat, {"grid.grd"}, dir, "answers", "/dev/null"));
    if (!gdal.empty()) {
      std::remove((dir + "/gdal_window.bin").c_str());
      std::remove((dir + "/gdal_window.hdr").c_str());
      keep_best(t, run_child(gdal, gdal_args, dir, "answers", "gdal.screen"));
    }
  }
  if (g.status != 0 || c.status != 0 || t.status != 0) {
    std::fprintf(stderr, "gridwin_bench: exit status %d (gridwin), %d (cat), %d (gdal_translate)\n", g.status,
                 c.status, t.status);
    return 1;
  }
  const long grid_bytes = file_size(dir + "/grid.grd");
  std::printf("grid of %ld bytes, window rows %ld-%ld columns %ld-%ld: gridwin %.3f s (%ld KB peak), "
              "cat %.3f s (%ld KB peak), gridwin/cat %.2f",
              grid_bytes, r1, r2, c1, c2, g.seconds, g.peak_kb, c.seconds, c.peak_kb, g.seconds / c.seconds);
  if (!gdal.empty()) {
    const bool same = same_values(dir + "/window.grd", dir + "/gdal_window.bin", r2 - r1 + 1, c2 - c1 + 1);
    std::printf("; gdal_translate %.3f s (%ld KB peak), gdal_translate/gridwin %.2f, windows %s",
                t.seconds, t.peak_kb, t.seconds / g.seconds, same ? "equal" : "DIFFER");
    if (!same) {
      std::printf("\n");
      return 1;
    }
  } else {
    std::printf("; gdal_translate not available");
  }
  std::printf("\n");
  return 0;
}
