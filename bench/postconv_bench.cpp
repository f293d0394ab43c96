// Times postconv against the plain baseline_post on one generated file of 40-byte post
// records, side by side in one run, and reports the best wall time of each, their ratio and
// each child's peak memory.
// Usage: postconv_bench <records> <work directory> [repeats]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct outcome {
  double seconds;
  long peak_kb;
  int status;
};

// Runs a program in `dir` with standard input and output on the named files there.
outcome run_child(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                  const std::string& in, const std::string& out) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int i = open(in.c_str(), O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (i < 0 || o < 0) _exit(127);
    dup2(i, 0);
    dup2(o, 1);
    std::vector<std::string> storage{program};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int st = 0;
  rusage ru{};
  wait4(pid, &st, 0, &ru);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return {took.count(), ru.ru_maxrss, WIFEXITED(st) ? WEXITSTATUS(st) : 128};
}

std::string own_dir() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string s(path, static_cast<std::size_t>(n));
  return s.substr(0, s.rfind('/'));
}

long file_size(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// A post file of 40-byte records in the segmented layout: a name and 8 reals spread over what
// F8.2 shows (and the same characters count under %8.2f).
void generate(const std::string& path, long records) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::exit(1);
  std::vector<unsigned char> buf;
  buf.reserve(1 << 20);
  buf.push_back(0x4B);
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
    buf.push_back(40);
    buf.insert(buf.end(), rec, rec + 40);
    buf.push_back(40);
    if (buf.size() > (1u << 20) - 64) {
      std::fwrite(buf.data(), 1, buf.size(), f);
      buf.clear();
    }
  }
  buf.push_back(0x82);
  std::fwrite(buf.data(), 1, buf.size(), f);
  std::fclose(f);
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
  const std::string here = own_dir();
  const std::string program = here + "/../bin/postconv";
  const std::string baseline = here + "/baseline_post";

  generate(dir + "/post.bin", records);
  std::FILE* a = std::fopen((dir + "/answers").c_str(), "wb");
  std::fputs("post.bin\npost.txt\n", a);
  std::fclose(a);

  outcome best_prog{1e30, 0, 0};
  outcome best_base{1e30, 0, 0};
  for (int r = 0; r < repeats; ++r) {
    const outcome p = run_child(program, {}, dir, "answers", "postconv.screen");
    const outcome b = run_child(baseline, {"post.bin", "base.txt"}, dir, "answers", "baseline.screen");
    if (p.status != 0 || b.status != 0) {
      std::fprintf(stderr, "postconv_bench: exit status %d (postconv), %d (baseline)\n", p.status, b.status);
      return 1;
    }
    best_prog = {std::min(best_prog.seconds, p.seconds), std::max(best_prog.peak_kb, p.peak_kb), 0};
    best_base = {std::min(best_base.seconds, b.seconds), std::max(best_base.peak_kb, b.peak_kb), 0};
  }
  std::printf("postconv %ld records: postconv %.3f s, baseline %.3f s, baseline/postconv %.2f; "
              "peak memory postconv %ld KB, baseline %ld KB; text bytes %ld / %ld\n",
              records, best_prog.seconds, best_base.seconds, best_base.seconds / best_prog.seconds,
              best_prog.peak_kb, best_base.peak_kb, file_size(dir + "/post.txt"), file_size(dir + "/base.txt"));
  return 0;
}
