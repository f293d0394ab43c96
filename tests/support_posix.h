// Helpers of the tests that only a POSIX host has: a shell and the tools it finds, process
// limits, file permissions and links. Tests that use them are built on POSIX hosts only.
#pragma once

#ifdef _WIN32
#error "support_posix.h is for POSIX hosts"
#endif

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace testsupport {

// Runs a shell command and gives its standard output, with its standard error too when
// `with_errors`; `status` gets the shell's wait status when given.
inline std::string shell(const std::string& command, int* status = nullptr, bool with_errors = true) {
  std::string out;
  FILE* p = popen((command + (with_errors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
  if (!p) return "popen failed";
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int st = pclose(p);
  if (status) *status = st;
  return out;
}

// Whether the shell finds the tool.
inline bool have_tool(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// `s` quoted for the shell.
inline std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Permissions do not hold back the superuser.
inline bool is_superuser() { return geteuid() == 0; }

// Takes every permission from the file.
inline bool deny_access(const std::string& path) { return chmod(path.c_str(), 0) == 0; }

inline bool is_executable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR) != 0;
}

// For its lifetime, the process may open no file beyond those it has open now: the next open
// fails as on a system that has no more files to give.
class no_more_files {
 public:
  no_more_files() {
    ok_ = getrlimit(RLIMIT_NOFILE, &old_) == 0;
    const int probe = dup(0);
    if (probe < 0) ok_ = false;
    else close(probe);
    rlimit tight = old_;
    tight.rlim_cur = static_cast<rlim_t>(probe);
    ok_ = ok_ && setrlimit(RLIMIT_NOFILE, &tight) == 0;
  }
  ~no_more_files() {
    if (ok_) setrlimit(RLIMIT_NOFILE, &old_);
  }
  no_more_files(const no_more_files&) = delete;
  no_more_files& operator=(const no_more_files&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  bool ok_ = false;
};

// A hard link and a symbolic link to `target`.
inline bool make_links(const std::string& target, const std::string& hard, const std::string& soft) {
  return link(target.c_str(), hard.c_str()) == 0 && symlink(target.c_str(), soft.c_str()) == 0;
}

}  // namespace testsupport
