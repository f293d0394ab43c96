// Times xyzconv against the plain baseline_xyz on one generated point file, side by side in
// one run, and reports the best wall time of each, their ratio and each child's peak memory.
// Usage: xyzconv_bench <points> <work directory> [repeats]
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

// A point file of 12-byte records in the segmented layout, values spread over what F11.5
// shows (and the same characters count under %11.5f).
void generate(const std::string& path, long points) {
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
  for (long i = 0; i < points; ++i) {
    const float v[3] = {next() * 99000.0f - 9000.0f, next() * 90000.0f, next() * 2000.0f - 1000.0f};
    buf.push_back(12);
    const auto* b = reinterpret_cast<const unsigned char*>(v);
    buf.insert(buf.end(), b, b + 12);
    buf.push_back(12);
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
    std::fprintf(stderr, "usage: xyzconv_bench <points> <work directory> [repeats]\n");
    return 2;
  }
  const long points = std::atol(argv[1]);
  const std::string dir = argv[2];
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 3;
  const std::string here = own_dir();
  const std::string program = here + "/../bin/xyzconv";
  const std::string baseline = here + "/baseline_xyz";

  generate(dir + "/pts.bin", points);
  std::FILE* a = std::fopen((dir + "/answers").c_str(), "wb");
  std::fputs("pts.bin\npts.txt\n", a);
  std::fclose(a);

  outcome best_prog{1e30, 0, 0};
  outcome best_base{1e30, 0, 0};
  for (int r = 0; r < repeats; ++r) {
    const outcome p = run_child(program, {}, dir, "answers", "xyzconv.screen");
    const outcome b = run_child(baseline, {"pts.bin", "base.txt"}, dir, "answers", "baseline.screen");
    if (p.status != 0 || b.status != 0) {
      std::fprintf(stderr, "xyzconv_bench: exit status %d (xyzconv), %d (baseline)\n", p.status, b.status);
      return 1;
    }
    best_prog = {std::min(best_prog.seconds, p.seconds), std::max(best_prog.peak_kb, p.peak_kb), 0};
    best_base = {std::min(best_base.seconds, b.seconds), std::max(best_base.peak_kb, b.peak_kb), 0};
  }
  std::printf("xyzconv %ld points: xyzconv %.3f s, baseline %.3f s, baseline/xyzconv %.2f; "
              "peak memory xyzconv %ld KB, baseline %ld KB; text bytes %ld / %ld\n",
              points, best_prog.seconds, best_base.seconds, best_base.seconds / best_prog.seconds,
              best_prog.peak_kb, best_base.peak_kb, file_size(dir + "/pts.txt"), file_size(dir + "/base.txt"));
  return 0;
}
