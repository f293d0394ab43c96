// mapconv throughput and memory: text lon,lat,z to text under the polyconic beside the proj
// tool on the same points, binary post to binary post beside cat of a file of the same size,
// and the peak memory of a run at two input sizes. Plain timing of child processes.
//   mapconv_bench [stations]     (default 1000000)
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct child_run {
  double seconds = 0;
  long max_rss_kb = 0;
  int status = -1;
};

// Runs argv with stdin and stdout from and to the given files (empty: /dev/null).
child_run run_child(const std::vector<std::string>& args, const std::string& in, const std::string& out,
                    const std::string& cwd) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int i = open(in.empty() ? "/dev/null" : in.c_str(), O_RDONLY);
    int o = open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open("/dev/null", O_WRONLY);
    if (i < 0 || o < 0 || e < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    dup2(i, 0);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int st = 0;
  rusage ru{};
  wait4(pid, &st, 0, &ru);
  child_run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.max_rss_kb = ru.ru_maxrss;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

// A reproducible scatter of stations over 100 to 110 degrees west, 30 to 50 north.
struct points {
  unsigned state = 12345;
  double next() {
    state = state * 1103515245u + 12345u;
    return static_cast<double>((state >> 8) & 0xFFFF) / 65536.0;
  }
};

void write_text_stations(const std::string& path, const std::string& proj_path, long n) {
  FILE* f = std::fopen(path.c_str(), "w");
  FILE* p = std::fopen(proj_path.c_str(), "w");
  points g;
  for (long i = 0; i < n; ++i) {
    double lon = 100.0 + 10.0 * g.next();
    double lat = 30.0 + 20.0 * g.next();
    double z = 1000.0 * g.next();
    std::fprintf(f, "%10.4f%10.4f%10.2f\n", lon, lat, z);
    std::fprintf(p, "%.4f %.4f\n", -lon, lat);
  }
  std::fclose(f);
  std::fclose(p);
}

void put_float(FILE* f, float v) { std::fwrite(&v, 4, 1, f); }

void write_post_stations(const std::string& path, long n) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fputc(0x4B, f);
  points g;
  for (long i = 0; i < n; ++i) {
    std::fputc(40, f);
    char name[9];
    std::snprintf(name, sizeof name, "S%07ld", i % 10000000);
    std::fwrite(name, 1, 8, f);
    put_float(f, static_cast<float>(100.0 + 10.0 * g.next()));
    put_float(f, static_cast<float>(30.0 + 20.0 * g.next()));
    for (int v = 0; v < 6; ++v) put_float(f, static_cast<float>(v));
    std::fputc(40, f);
  }
  std::fputc(0x82, f);
  std::fclose(f);
}

std::string command_file(const fs::path& dir, const std::string& name, const std::string& body) {
  fs::path p = dir / name;
  FILE* f = std::fopen(p.c_str(), "w");
  std::fprintf(f, "&kolvat %s &end\n", body.c_str());
  std::fclose(f);
  fs::path answer = dir / (name + ".answer");
  f = std::fopen(answer.c_str(), "w");
  std::fprintf(f, "%s\n", name.c_str());
  std::fclose(f);
  return answer.string();
}

bool have(const char* tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

double best_of(int times, const std::vector<std::string>& args, const std::string& in,
               const std::string& out, const std::string& cwd, child_run* last = nullptr) {
  double best = 1e30;
  for (int i = 0; i < times; ++i) {
    child_run r = run_child(args, in, out, cwd);
    if (r.status != 0) {
      std::fprintf(stderr, "%s exited with %d\n", args[0].c_str(), r.status);
      std::exit(1);
    }
    if (r.seconds < best) best = r.seconds;
    if (last) *last = r;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  long n = argc > 1 ? std::atol(argv[1]) : 1000000;
  fs::path self = fs::canonical("/proc/self/exe");
  std::string mapconv = (self.parent_path().parent_path() / "bin" / "mapconv").string();
  fs::path dir = fs::temp_directory_path() / ("mapconv-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string cwd = dir.string();

  std::printf("mapconv benchmark, %ld stations\n", n);

  // (a) text kind 3 to text kind 3, polyconic, beside proj.
  write_text_stations((dir / "in.txt").string(), (dir / "in.proj").string(), n);
  // Kilometres (the default sca) under the input's own format: every field is edited (metres
  // would not fit F10.4 and print as asterisks).
  std::string a = command_file(dir, "text.cmd",
                               "ifile='in.txt' ofile='out.txt' irec=3 jrec=3 iproj=1 cm=105\n"
                               " ifmt='(2f10.4,f10.2)' ofmt='(2f10.4,f10.2)'");
  double t_text = best_of(3, {mapconv}, a, "", cwd);
  std::printf("(a) text to text, polyconic     mapconv %8.3f s\n", t_text);
  if (have("proj")) {
    double t_proj = best_of(3, {"proj", "+proj=poly", "+ellps=clrk66", "+lon_0=-105", (dir / "in.proj").string()},
                            "", (dir / "out.proj").string(), cwd);
    std::printf("                                proj    %8.3f s   proj/mapconv %.1fx\n", t_proj,
                t_proj / t_text);
  } else {
    std::printf("                                proj    not installed: pair skipped\n");
  }

  // (b) binary kind 2 to binary kind 2 beside cat of a file of the same size.
  write_post_stations((dir / "in.pst").string(), n);
  std::string b = command_file(dir, "post.cmd", "ifile='in.pst' ofile='out.pst' irec=2 jrec=2 iproj=1 cm=105");
  double t_post = best_of(3, {mapconv}, b, "", cwd);
  double t_cat = best_of(3, {"cat", (dir / "in.pst").string()}, "", (dir / "cat.pst").string(), cwd);
  std::printf("(b) post to post                mapconv %8.3f s   cat %8.3f s   mapconv/cat %.1fx\n", t_post,
              t_cat, t_post / t_cat);

  // (c) peak memory at a tenth of the stations and at all of them.
  write_post_stations((dir / "small.pst").string(), n / 10);
  std::string c = command_file(dir, "small.cmd", "ifile='small.pst' ofile='small.out' irec=2 jrec=2 iproj=1 cm=105");
  child_run small, large;
  best_of(1, {mapconv}, c, "", cwd, &small);
  best_of(1, {mapconv}, b, "", cwd, &large);
  std::printf("(c) peak memory                 %ld stations %ld kB, %ld stations %ld kB\n", n / 10,
              small.max_rss_kb, n, large.max_rss_kb);

  fs::remove_all(dir);
  return 0;
}
