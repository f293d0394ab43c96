/*
 * Runs a program with its standard streams on files, waits for it to end and measures it, with one
 * implementation for Windows and one for POSIX hosts. The clock starts just before the process is
 * created and stops once the wait returns, so start-up counts in the wall time. A child that
 * cannot be started yields status 127. Series of such outcomes are folded into one by keeping the
 * extremes.
 */
#include "testing/processes.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace suitetest {

namespace fs = std::filesystem;

// The first run replaces the default 1e30 seconds. Statuses 0, 3, 0 leave 3, so a later success
// does not hide that run.
void keep_best(outcome& best, const outcome& o) {
  best.seconds = std::min(best.seconds, o.seconds);
  best.peak_kb = std::max(best.peak_kb, o.peak_kb);
  best.status = std::max(best.status, o.status);
}

#ifdef _WIN32

namespace {

// A file name given from inside `dir`: the name itself when it is absolute or `dir` is empty.
std::string inside(const std::string& dir, const std::string& name) {
  if (dir.empty() || fs::path(name).is_absolute()) return name;
  return (fs::path(dir) / name).string();
}

// One argument quoted so that the child's start-up code splits it back unchanged: backslashes
// are literal except before a double quote, where they and the quote are escaped.
void append_quoted(std::string& line, const std::string& arg) {
  if (!line.empty()) line += ' ';
  // An empty argument needs the quotes too: without them it would vanish from the child's argument
  // list.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
    line += arg;
    return;
  }
  line += '"';
  std::size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    // Backslashes before a quote are doubled and one more escapes the quote itself: one backslash
    // and a quote come out as three backslashes and the quote.
    if (c == '"') slashes = slashes * 2 + 1;
    line.append(slashes, '\\');
    slashes = 0;
    line += c;
  }
  // The closing quote comes next, so trailing backslashes are doubled; a single one would escape
  // that quote and run into the next argument.
  line.append(slashes * 2, '\\');
  line += '"';
}

HANDLE open_inherited(const std::string& path, bool write) {
  // TRUE makes the handle inheritable, without which the child could not use it as a standard
  // stream.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  // The null device of POSIX hosts, which tests and benchmarks name, is NUL here.
  const std::string name = path == "/dev/null" ? std::string("NUL") : path;
  return CreateFileA(name.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

outcome run_child(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                  const std::string& in, const std::string& out, errors_to errors, const std::string& err) {
  // Made absolute against the parent's current directory, since the child starts in `dir`.
  const std::string exe = fs::absolute(program).string();
  std::string line;
  append_quoted(line, exe);
  for (const auto& a : args) append_quoted(line, a);
  HANDLE i = open_inherited(inside(dir, in), false);
  HANDLE o = open_inherited(inside(dir, out), true);
  HANDLE e = errors == errors_to::file ? open_inherited(inside(dir, err), true) : INVALID_HANDLE_VALUE;
  auto release = [&] {
    for (HANDLE h : {i, o, e})
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  };
  if (i == INVALID_HANDLE_VALUE || o == INVALID_HANDLE_VALUE ||
      (errors == errors_to::file && e == INVALID_HANDLE_VALUE)) {
    release();
    return {0, 0, 127};
  }
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = i;
  si.hStdOutput = o;
  si.hStdError = errors == errors_to::file     ? e
                 : errors == errors_to::output ? o
                                               : GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  const auto start = std::chrono::steady_clock::now();
  // With no separate program name, the system takes it from the first quoted token of the line.
  const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      dir.empty() ? nullptr : dir.c_str(), &si, &pi);
  // The child holds its own inherited handles by now, so the parent's go whether or not the start
  // succeeded.
  release();
  if (!started) return {0, 0, 127};
  WaitForSingleObject(pi.hProcess, INFINITE);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  DWORD code = 127;
  GetExitCodeProcess(pi.hProcess, &code);
  PROCESS_MEMORY_COUNTERS pmc{};
  pmc.cb = sizeof pmc;
  const long peak = K32GetProcessMemoryInfo(pi.hProcess, &pmc, sizeof pmc)
                        ? static_cast<long>(pmc.PeakWorkingSetSize / 1024)
                        : 0;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return {took.count(), peak, static_cast<int>(code)};
}

std::string own_dir() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  // A path too long for the buffer is cut and reported as the full buffer size, so it counts as a
  // failure.
  if (n == 0 || n >= sizeof path) return ".";
  return fs::path(std::string(path, n)).parent_path().string();
}

#else

outcome run_child(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                  const std::string& in, const std::string& out, errors_to errors, const std::string& err) {
  std::vector<std::string> storage{program};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once `storage` is complete, because its growth would move the strings.
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // Comes before the opens and the exec, so that relative file names and a relative program path
    // resolve inside `dir`.
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
    const int i = open(in.c_str(), O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Without a file of its own, `e` repeats `o`, which keeps the check below valid; it replaces
    // descriptor 2 only when errors leave the parent's stream.
    const int e = errors == errors_to::file ? open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : o;
    if (i < 0 || o < 0 || e < 0) _exit(127);
    dup2(i, 0);
    dup2(o, 1);
    if (errors != errors_to::parent) dup2(e, 2);
    execv(program.c_str(), argv.data());
    // Reached only when the exec failed. _exit skips the exit handlers and the stdio buffers
    // copied from the parent, whose pending output would otherwise appear twice.
    _exit(127);
  }
  int st = 0;
  rusage ru{};
  // wait4 hands back the resource use along with the status of this one child, not a total over
  // earlier children.
  if (pid < 0 || wait4(pid, &st, 0, &ru) < 0) return {0, 0, 127};
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                     static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  // A child ended by signal 9 reports 137.
  return {took.count(), ru.ru_maxrss, WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), cpu};
}

std::string own_dir() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  return self.parent_path().string();
}

#endif

}  // namespace suitetest
