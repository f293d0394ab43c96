// Times xyzconv against the plain baseline_xyz on one generated point file, side by side in
// one run, and reports the best wall time of each, their ratio and each child's peak memory.
// Usage: xyzconv_bench <points> <work directory> [repeats]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using benchsupport::file_size;
using benchsupport::outcome;

// A point file of 12-byte records in the segmented layout, values spread over what F11.5
// shows (and the same characters count under %11.5f).
void generate(const std::string& path, long points) {
  benchsupport::record_writer f(path);
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;  // [0, 1)
  };
  for (long i = 0; i < points; ++i) {
    const float v[3] = {next() * 99000.0f - 9000.0f, next() * 90000.0f, next() * 2000.0f - 1000.0f};
    f.put_record(v, 12);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: xyzconv_bench <points> <work directory> [repeats]\n");
    return 2;
  }
  const long points = std::atol(argv[1]);
  const std::string dir = argv[2];
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 3;

  generate(dir + "/pts.bin", points);
  if (!benchsupport::write_text(dir + "/answers", "pts.bin\npts.txt\n")) return 1;

  outcome best_prog;
  outcome best_base;
  if (!benchsupport::time_side_by_side("xyzconv", "baseline_xyz", {"pts.bin", "base.txt"}, dir, repeats, best_prog,
                                       best_base))
    return 1;
  std::printf("xyzconv %ld points: xyzconv %.3f s, baseline %.3f s, baseline/xyzconv %.2f; "
              "peak memory xyzconv %ld KB, baseline %ld KB; text bytes %ld / %ld\n",
              points, best_prog.seconds, best_base.seconds, best_base.seconds / best_prog.seconds,
              best_prog.peak_kb, best_base.peak_kb, file_size(dir + "/pts.txt"), file_size(dir + "/base.txt"));
  return 0;
}
