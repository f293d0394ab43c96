// Shared pieces of the benchmark drivers: running a program as a child with its standard
// streams on files and timing it with its peak memory, the best of repeated runs, a converter
// timed side by side with its baseline, the driver's own directory, file sizes, and a buffered writer of record files in the segmented
// layout (file mark 0x4B, length-byte framed segments of up to 128 bytes, end mark 0x82).
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace benchsupport {

// One child's wall time, peak resident memory and exit status (128 + the signal when a signal
// ended it). The defaults are the start of a best-of series.
struct outcome {
  double seconds = 1e30;
  long peak_kb = 0;
  int status = 0;
};

// Where a child's standard error goes.
enum class errors_to { parent, output, file };

// The fastest time and the largest peak memory and status of a series of runs.
inline void keep_best(outcome& best, const outcome& o) {
  best.seconds = std::min(best.seconds, o.seconds);
  best.peak_kb = std::max(best.peak_kb, o.peak_kb);
  best.status = std::max(best.status, o.status);
}

// Runs `program` with `args` in `dir` (the current directory when empty), standard input from
// the file `in` and standard output to the file `out`, both named from inside `dir`; standard
// error stays the parent's, joins the output, or goes to the file `err`.
inline outcome run_child(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                         const std::string& in, const std::string& out, errors_to errors = errors_to::parent,
                         const std::string& err = {}) {
  std::vector<std::string> storage{program};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
    const int i = open(in.c_str(), O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = errors == errors_to::file ? open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : o;
    if (i < 0 || o < 0 || e < 0) _exit(127);
    dup2(i, 0);
    dup2(o, 1);
    if (errors != errors_to::parent) dup2(e, 2);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int st = 0;
  rusage ru{};
  if (pid < 0 || wait4(pid, &st, 0, &ru) < 0) return {0, 0, 127};
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return {took.count(), ru.ru_maxrss, WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st)};
}

// The directory of the running program, where the other bench programs are built.
inline std::string own_dir() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string s(path, static_cast<std::size_t>(n));
  return s.substr(0, s.rfind('/'));
}

inline long file_size(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Writes `text` as the whole file `path`; false when it cannot be written.
inline bool write_text(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && written;
}

// The best of `repeats` runs of a converter and, after each, of its baseline, both in `dir`
// with the file `answers` there as their keyboard: the converter as `name` with no
// arguments, the baseline with `baseline_args`. A run that fails is reported on standard
// error as "<name>_bench: exit status ..." and ends the series with false.
inline bool time_side_by_side(const std::string& name, const std::string& baseline,
                              const std::vector<std::string>& baseline_args, const std::string& dir, int repeats,
                              outcome& best_prog, outcome& best_base) {
  const std::string here = own_dir();
  const std::string program = here + "/../bin/" + name;
  for (int r = 0; r < repeats; ++r) {
    const outcome p = run_child(program, {}, dir, "answers", name + ".screen");
    const outcome b = run_child(here + "/" + baseline, baseline_args, dir, "answers", "baseline.screen");
    if (p.status != 0 || b.status != 0) {
      std::fprintf(stderr, "%s_bench: exit status %d (%s), %d (baseline)\n", name.c_str(), p.status, name.c_str(),
                   b.status);
      return false;
    }
    keep_best(best_prog, p);
    keep_best(best_base, b);
  }
  return true;
}

// Bytes to a file through a 1 MiB buffer; a file that cannot be opened or written ends the
// program with status 1.
class out_file {
 public:
  explicit out_file(const std::string& path) : f_(std::fopen(path.c_str(), "wb")) {
    if (!f_) {
      std::perror(path.c_str());
      std::exit(1);
    }
    buf_.reserve(1 << 20);
  }
  ~out_file() {
    flush();
    std::fclose(f_);
  }
  out_file(const out_file&) = delete;
  out_file& operator=(const out_file&) = delete;

  void put(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    buf_.insert(buf_.end(), b, b + n);
    if (buf_.size() >= (1u << 20)) flush();
  }
  void put_byte(unsigned char c) { put(&c, 1); }
  void flush() {
    if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) {
      std::perror("write");
      std::exit(1);
    }
    buf_.clear();
  }

 private:
  std::FILE* f_;
  std::vector<unsigned char> buf_;
};

// A record file: the file mark on opening, the end mark on closing, each record in its
// segments (129 marks a full segment that continues).
class record_writer {
 public:
  explicit record_writer(const std::string& path) : out_(path) { out_.put_byte(0x4B); }
  ~record_writer() { out_.put_byte(0x82); }
  record_writer(const record_writer&) = delete;
  record_writer& operator=(const record_writer&) = delete;

  void put_record(const void* data, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(data);
    std::size_t at = 0;
    do {
      const std::size_t left = n - at;
      const std::size_t take = left > 128 ? 128 : left;
      const auto mark = static_cast<unsigned char>(left > 128 ? 129 : take);
      out_.put_byte(mark);
      out_.put(b + at, take);
      out_.put_byte(mark);
      at += take;
    } while (at < n);
  }

 private:
  out_file out_;
};

}  // namespace benchsupport
