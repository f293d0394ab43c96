// Files for the tests and the benchmarks: scratch directories, whole-file reads and writes and
// file sizes, the same on every host.
#pragma once

#include <filesystem>
#include <string>

namespace suitetest {

// A fresh directory under the system's temporary directory, removed with everything in it.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Makes `dir` the working directory for the guard's lifetime: the one before comes back when
// the guard ends, also when the test fails on the way (a failed assertion that returns, an
// exception). move_to goes on to another directory, still under the guard.
class working_directory {
 public:
  explicit working_directory(const std::filesystem::path& dir);
  ~working_directory();
  working_directory(const working_directory&) = delete;
  working_directory& operator=(const working_directory&) = delete;
  void move_to(const std::filesystem::path& dir) { std::filesystem::current_path(dir); }

 private:
  std::filesystem::path before_;
};

// The whole file's bytes; empty when it cannot be read.
std::string read_file(const std::string& path);

// `bytes` as the whole file `path`; false when it cannot be written.
bool write_file(const std::string& path, const std::string& bytes);

bool file_exists(const std::string& path);

// The file's size in bytes, -1 when it has none.
long file_size(const std::string& path);

}  // namespace suitetest
