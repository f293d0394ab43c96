// Times a window cut through the GDAL plugin (gdal_translate -of StdGrid -srcwin) side by side in
// one run with gridwin cutting the same window of the same grid (gridgen), with gdal_translate
// copying the 4 x 3 grid of the examples (GDAL's fixed start-up: loading its libraries and
// registering its drivers), and with `cat` of the whole grid to /dev/null for scale. The driver reads only the window's rows at their offsets,
// gridwin reads forward through every row before the window. Reports the best wall time of
// each, the ratios and each child's peak memory, and checks that both windows hold the same
// header and nodes (the row leads differ: GDAL does not carry them into a window).
// Usage: gdal_window_bench <work directory with grid.grd and small.grd> <plugin folder> <r1> <r2> <c1> <c2>
//                          [repeats]
//
// With --raw it times instead a grid against the same node values as a raw ENVI band, side by
// side in one run: gdalinfo of each, and gdal_translate of a 10 x 10 window of each to GeoTIFF,
// warm (the files in the page cache) and cold (both files dropped from the page cache before
// every run), the runs of the two taking turns. Reports the median and the spread of each and
// the ratios of the medians, and checks that both windows hold the same values.
// Usage: gdal_window_bench --raw <work directory> <plugin folder> <grid> <raw band> <x> <y> [repeats]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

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

// Drops a file's pages from the page cache, so that the next read of it comes from the disk.
void drop_cached(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

struct series {
  std::vector<double> seconds;
  double median() const {
    std::vector<double> v = seconds;
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  double least() const { return seconds.empty() ? 0 : *std::min_element(seconds.begin(), seconds.end()); }
  double most() const { return seconds.empty() ? 0 : *std::max_element(seconds.begin(), seconds.end()); }
};

// The grid against the raw band: gdalinfo and a window to GeoTIFF, warm and cold.
int raw_rows(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr, "usage: gdal_window_bench --raw <work directory> <plugin folder> <grid> <raw band> <x> <y> [repeats]\n");
    return 2;
  }
  const std::string dir = argv[2], grid = argv[4], raw = argv[5], x = argv[6], y = argv[7];
  const int repeats = argc > 8 ? std::atoi(argv[8]) : 7;
  setenv("GDAL_DRIVER_PATH", argv[3], 1);
  const std::string info = find_in_path("gdalinfo"), translate = find_in_path("gdal_translate");
  std::string raw_header = raw.substr(0, raw.rfind('.')) + ".hdr";
  const std::string names[2] = {grid, raw};
  bool ok = true;
  series s[2][2][2];  // [grid, raw][gdalinfo, window][warm, cold]
  for (int cold = 0; cold < 2; ++cold) {
    for (int k = 0; k < repeats + 1; ++k) {
      for (int f = 0; f < 2; ++f) {
        const std::string out = f == 0 ? "window_grid.tif" : "window_raw.tif";
        const std::vector<std::vector<std::string>> args{
            {names[f]}, {"-q", "-srcwin", x, y, "10", "10", names[f], out}};
        for (int op = 0; op < 2; ++op) {
          if (cold != 0) {
            drop_cached(dir + "/" + names[f]);
            if (f == 1) drop_cached(dir + "/" + raw_header);
          }
          std::remove((dir + "/" + out).c_str());
          const outcome o = benchsupport::run_child(op == 0 ? info : translate, args[static_cast<std::size_t>(op)], dir,
                                                    "/dev/null", op == 0 ? "info.screen" : "window.screen",
                                                    errors_to::output);
          ok = ok && o.status == 0;
          if (k > 0 || cold != 0) s[f][op][cold].seconds.push_back(o.seconds);  // the first warm run warms up
        }
      }
    }
  }
  if (!ok) {
    std::fprintf(stderr, "gdal_window_bench: a run failed; see %s/*.screen\n", dir.c_str());
    return 1;
  }
  // The two windows' values, as GDAL reads the GeoTIFFs back.
  outcome a = benchsupport::run_child(info, {"-checksum", "window_grid.tif"}, dir, "/dev/null", "checksum_grid.screen");
  outcome b = benchsupport::run_child(info, {"-checksum", "window_raw.tif"}, dir, "/dev/null", "checksum_raw.screen");
  const auto checksum = [&](const std::string& screen) {
    const std::string t = slurp(dir + "/" + screen);
    const std::size_t at = t.find("Checksum=");
    return at == std::string::npos ? std::string() : t.substr(at, t.find('\n', at) - at);
  };
  const bool same = a.status == 0 && b.status == 0 && !checksum("checksum_grid.screen").empty() &&
                    checksum("checksum_grid.screen") == checksum("checksum_raw.screen");
  const char* what[2] = {"gdalinfo", "10 x 10 window to GeoTIFF"};
  const char* when[2] = {"warm", "cold"};
  std::printf("%s against %s (raw ENVI), %d runs each, medians [least, most]:\n", grid.c_str(), raw.c_str(), repeats);
  for (int op = 0; op < 2; ++op)
    for (int cold = 0; cold < 2; ++cold) {
      const series& g = s[0][op][cold];
      const series& r = s[1][op][cold];
      std::printf("  %-26s %s: grid %.4f s [%.4f, %.4f], raw %.4f s [%.4f, %.4f], grid/raw %.2f\n", what[op],
                  when[cold], g.median(), g.least(), g.most(), r.median(), r.least(), r.most(), g.median() / r.median());
    }
  std::printf("  windows %s\n", same ? "hold the same values" : "DIFFER");
  return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--raw") return raw_rows(argc, argv);
  if (argc < 7) {
    std::fprintf(stderr, "usage: gdal_window_bench <work directory> <plugin folder> <r1> <r2> <c1> <c2> [repeats]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const long r1 = std::atol(argv[3]), r2 = std::atol(argv[4]), c1 = std::atol(argv[5]), c2 = std::atol(argv[6]);
  const int repeats = argc > 7 ? std::atoi(argv[7]) : 3;
  setenv("GDAL_DRIVER_PATH", argv[2], 1);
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
