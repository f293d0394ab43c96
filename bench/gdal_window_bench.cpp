// Times a window cut through the GDAL plugin (gdal_translate -of StdGrid -srcwin) side by side in
// one run with gridwin cutting the same window of the same grid (gridgen), with gdal_translate
// copying the 4 x 3 grid of the examples (GDAL's fixed start-up: loading its libraries and
// registering its drivers), and with `cat` of the whole grid to /dev/null for scale. The driver reads only the window's rows at their offsets,
// gridwin reads forward through every row before the window. Reports the best wall time of
// each, the ratios and each child's peak memory, and checks that both windows hold the same
// header and nodes (the row leads differ: GDAL does not carry them into a window).
// Usage: gdal_window_bench <work directory with grid.grd and small.grd> <plugin folder> <r1> <r2> <c1> <c2>
//                          [repeats]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using benchsupport::errors_to;
using benchsupport::keep_best;
using benchsupport::outcome;
using benchsupport::own_dir;

outcome run_child(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                  const std::string& out) {
  return benchsupport::run_child(program, args, dir, "answers", out, errors_to::output);
}

std::string find_in_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string p = path ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= p.size();) {
    std::size_t end = p.find(':', at);
    if (end == std::string::npos) end = p.size();
    const std::string candidate = p.substr(at, end - at) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return name;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Both windows byte for byte, but for the four bytes of each row's lead (the first data bytes
// of the row record, which starts with one length byte).
bool same_but_leads(const std::string& a, const std::string& b, long nrow, long ncol) {
  if (a.size() != b.size()) return false;
  const std::size_t row_bytes = static_cast<std::size_t>(ncol + 1) * 4;
  const std::size_t framed = row_bytes + 2 * ((row_bytes + 127) / 128);
  const std::size_t rows_at = 1 + 94;
  std::string x = a, y = b;
  for (long i = 0; i < nrow; ++i) {
    const std::size_t lead = rows_at + static_cast<std::size_t>(i) * framed + 1;
    if (lead + 4 > x.size()) return false;
    x.replace(lead, 4, 4, '\0');
    y.replace(lead, 4, 4, '\0');
  }
  return x == y;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr, "usage: gdal_window_bench <work directory> <plugin folder> <r1> <r2> <c1> <c2> [repeats]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const long r1 = std::atol(argv[3]), r2 = std::atol(argv[4]), c1 = std::atol(argv[5]), c2 = std::atol(argv[6]);
  const int repeats = argc > 7 ? std::atoi(argv[7]) : 3;
  setenv("GDAL_DRIVER_PATH", argv[2], 1);
  setenv("GDAL_PAM_ENABLED", "NO", 1);
  const std::string gridwin = own_dir() + "/../bin/gridwin";
  const std::string translate = find_in_path("gdal_translate");
  {
    std::FILE* a = std::fopen((dir + "/answers").c_str(), "wb");
    if (!a) return 1;
    std::fprintf(a, "grid.grd\nyes\nwindow.grd\n%ld %ld %ld %ld\n", r1, r2, c1, c2);
    std::fclose(a);
  }
  const std::vector<std::string> gdal_args{"-q", "-of", "StdGrid", "-srcwin", std::to_string(c1 - 1),
                                           std::to_string(r1 - 1), std::to_string(c2 - c1 + 1),
                                           std::to_string(r2 - r1 + 1), "grid.grd", "gdal_window.grd"};

  const std::vector<std::string> small_args{"-q", "-of", "StdGrid", "small.grd", "small_copy.grd"};
  run_child("/bin/cat", {"grid.grd"}, dir, "/dev/null");  // the grid into the page cache
  outcome g, t, s, c;
  for (int k = 0; k < repeats; ++k) {
    keep_best(g, run_child(gridwin, {}, dir, "gridwin.screen"));
    std::remove((dir + "/gdal_window.grd").c_str());
    keep_best(t, run_child(translate, gdal_args, dir, "gdal.screen"));
    keep_best(c, run_child("/bin/cat", {"grid.grd"}, dir, "/dev/null"));
    std::remove((dir + "/small_copy.grd").c_str());
    keep_best(s, run_child(translate, small_args, dir, "small.screen"));
  }
  if (g.status != 0 || t.status != 0 || c.status != 0 || s.status != 0) {
    std::fprintf(stderr, "gdal_window_bench: exit status %d (gridwin), %d (gdal_translate), %d (cat); see %s/*.screen\n",
                 g.status, t.status, c.status, dir.c_str());
    return 1;
  }
  const bool same = same_but_leads(slurp(dir + "/window.grd"), slurp(dir + "/gdal_window.grd"), r2 - r1 + 1, c2 - c1 + 1);
  std::printf("window rows %ld-%ld columns %ld-%ld: gdal_translate through the plugin %.3f s (%ld KB peak), "
              "gridwin %.3f s (%ld KB peak), gdal_translate/gridwin %.2f; GDAL's start-up (a 4 x 3 grid) %.3f s, "
              "gdal_translate less its start-up %.3f s, /gridwin %.2f; cat of the grid %.3f s; windows %s\n",
              r1, r2, c1, c2, t.seconds, t.peak_kb, g.seconds, g.peak_kb, t.seconds / g.seconds, s.seconds,
              t.seconds - s.seconds, (t.seconds - s.seconds) / g.seconds, c.seconds,
              same ? "equal but for the row leads" : "DIFFER");
  return same ? 0 : 1;
}
