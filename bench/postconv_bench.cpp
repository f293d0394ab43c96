// Times postconv against the plain baseline_post on one generated file of 40-byte post
// records, side by side in one run, and reports the best wall time of each, their ratio and
// each child's peak memory.
// Usage: postconv_bench <records> <work directory> [repeats]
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

// A post file of 40-byte records in the segmented layout: a name and 8 reals spread over what
// F8.2 shows (and the same characters count under %8.2f).
void generate(const std::string& path, long records) {
  benchsupport::record_writer f(path);
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;  // [0, 1)
  };
  for (long i = 0; i < records; ++i) {
    char rec[41];
    std::snprintf(rec, 9, "S%07ld", i % 10000000);
    float v[8];
    v[0] = next() * 99000.0f - 9000.0f;
    v[1] = next() * 99000.0f - 9000.0f;
    for (int j = 2; j < 8; ++j) v[j] = next() * 18000.0f - 9000.0f;
    std::memcpy(rec + 8, v, sizeof v);
    f.put_record(rec, 40);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: postconv_bench <records> <work directory> [repeats]\n");
    return 2;
  }
  const long records = std::atol(argv[1]);
  const std::string dir = argv[2];
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 3;

  generate(dir + "/post.bin", records);
  if (!benchsupport::write_text(dir + "/answers", "post.bin\npost.txt\n")) return 1;

  outcome best_prog;
  outcome best_base;
  if (!benchsupport::time_side_by_side("postconv", "baseline_post", {"post.bin", "base.txt"}, dir, repeats, best_prog,
                                       best_base))
    return 1;
  std::printf("postconv %ld records: postconv %.3f s, baseline %.3f s, baseline/postconv %.2f; "
              "peak memory postconv %ld KB, baseline %ld KB; text bytes %ld / %ld\n",
              records, best_prog.seconds, best_base.seconds, best_base.seconds / best_prog.seconds,
              best_prog.peak_kb, best_base.peak_kb, file_size(dir + "/post.txt"), file_size(dir + "/base.txt"));
  return 0;
}
