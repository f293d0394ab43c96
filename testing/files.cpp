#include "testing/files.h"

#include <cstdio>
#include <cstdlib>
#include <random>

namespace suitetest {

namespace fs = std::filesystem;

scratch_dir::scratch_dir() {
  // A name that no other test program running at the same time takes: the directory is made
  // only when it does not exist yet.
  static std::mt19937_64 draw{std::random_device{}()};
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    // 48 random bits print as exactly 12 hex digits, so a name is 23 characters and fits the array
    // with its terminator.
    std::snprintf(name, sizeof name, "suite-test-%012llx",
                  static_cast<unsigned long long>(draw() & 0xffffffffffffULL));
    std::error_code ec;
    // False both for a name already taken and for an error; either way another name is drawn.
    if (fs::create_directory(base / name, ec)) {
      path_ = base / name;
      return;
    }
  }
  std::abort();
}

scratch_dir::~scratch_dir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

working_directory::working_directory(const fs::path& dir) : before_(fs::current_path()) { fs::current_path(dir); }

working_directory::~working_directory() {
  std::error_code ec;
  fs::current_path(before_, ec);
}

std::string read_file(const std::string& path) {
  std::string bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closing writes out what is still buffered, so a full disk may show only here.
  return std::fclose(f) == 0 && written;
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

long file_size(const std::string& path) {
  std::error_code ec;
  const auto n = fs::file_size(path, ec);
  return ec ? -1 : static_cast<long>(n);
}

}  // namespace suitetest
