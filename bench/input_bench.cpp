// Formatted reading speed: 1,000,000 text lines of "(a8,2f10.4,6f10.2)" records read from a
// text file through read_formatted, against a plain baseline that cuts the same columns and
// converts them with std::from_chars. Also counts heap allocations in the timed loop.
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "recio/recio.h"

namespace {
// Raised by the replaced operator new below and read by formatted() before and after its measured
// stretch.
std::atomic<long> allocations{0};
}

// Replaces the allocator of the whole program, so allocations inside the library are counted too.
// It has to stand outside the unnamed namespace to take effect. A request for zero bytes still has
// to yield a valid pointer, hence the 1.
void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Both forms must use free, because the memory comes from malloc above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr long lines = 1000000;

// Writes records of 8 + 2 * 10 + 6 * 10 = 88 characters plus CR and LF, 90 bytes in all. The
// values stay small enough not to widen a column, which the fixed offsets in baseline() rely on.
void make_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::exit(1);
  char line[128];
  unsigned seed = 12345;
  for (long i = 0; i < lines; ++i) {
    seed = seed * 1103515245u + 12345u;
    const double a = (seed % 3600000) / 10000.0 - 180.0;
    const double b = (seed % 1800000) / 10000.0 - 90.0;
    std::snprintf(line, sizeof line, "ST%06ld%10.4f%10.4f%10.2f%10.2f%10.2f%10.2f%10.2f%10.2f\r\n", i % 1000000, a, b,
                  a * 3, b * 7, a + b, a - b, 12.5, -0.25);
    std::fputs(line, f);
  }
  std::fclose(f);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The same records cut by hand: whole-buffer reads, fixed columns, std::from_chars.
double baseline(const std::string& path, double& check) {
  const auto t0 = std::chrono::steady_clock::now();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  static char buf[1 << 16];
  // Holds the start of a line that is split between two reads. The first 65536 bytes contain 728
  // whole lines (65520 bytes), so 16 bytes of the next line wait here for the second read.
  std::string carry;
  char name[8];
  float v[8];
  long n = 0;
  check = 0;
  auto one = [&](const char* p, std::size_t len) {
    std::memcpy(name, p, 8);
    for (int k = 0; k < 8; ++k) {
      // Field k starts at 8 + 10k, so the last one (k = 7) covers offsets 78 to 87. Leading blanks
      // must be skipped because std::from_chars does not accept them.
      const char* s = p + 8 + 10 * k;
      const char* e = s + 10;
      while (s < e && *s == ' ') ++s;
      if (static_cast<std::size_t>(e - p) > len) e = p + len;
      std::from_chars(s, e, v[k]);
    }
    check += v[0] + v[7] + name[2];
    ++n;
  };
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < got; ++i) {
      if (buf[i] != '\n') continue;
      if (!carry.empty()) {
        carry.append(buf + start, i - start);
        // The length less 1 drops the CR; the LF was never appended.
        one(carry.data(), carry.size() - 1);
        carry.clear();
      } else {
        one(buf + start, i - start - 1);
      }
      start = i + 1;
    }
    carry.append(buf + start, got - start);
  }
  std::fclose(f);
  if (n != lines) std::exit(2);
  return seconds_since(t0);
}

double formatted(const std::string& path, double& check, long& allocs) {
  const auto t0 = std::chrono::steady_clock::now();
  recio::open_file(9, path, recio::form::text, recio::status::existing);
  const recio::format f = recio::compile_format("(a8,2f10.4,6f10.2)");
  char name[8];
  float v[8];
  long n = 0;
  check = 0;
  long before = 0;
  while (recio::read_formatted(9, f, {recio::chars(name, 8), recio::array(v, 8)}, recio::takes::end) == 0) {
    // Taken when 1001 records have been read. The remaining 998,999 records and the final call
    // that meets the end make 999,000 calls, the divisor lines - 1000 used in main.
    if (n == 1000) before = allocations.load();  // buffers have grown by now
    check += v[0] + v[7] + name[2];
    ++n;
  }
  // Read before close_file, so that closing does not add to the count.
  allocs = allocations.load() - before;
  recio::close_file(9);
  if (n != lines) std::exit(3);
  return seconds_since(t0);
}

}  // namespace

int main() {
  // A writable array, because mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/input-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string path = std::string(dir) + "/stations.txt";
  make_file(path);
  double c1 = 0, c2 = 0;
  long allocs = 0;
  const double tb = baseline(path, c1);
  const double tf = formatted(path, c2, allocs);
  std::printf("baseline (from_chars on fixed columns): %.0f lines/s\n", lines / tb);
  std::printf("read_formatted (a8,2f10.4,6f10.2):       %.0f lines/s\n", lines / tf);
  std::printf("time ratio read_formatted / baseline:   %.2f\n", tf / tb);
  std::printf("heap allocations after warm-up:         %ld (%.4f per line)\n", allocs,
              static_cast<double>(allocs) / (lines - 1000));
  // The tolerance is a thousandth of the sum plus 1, which leaves room for last-digit differences
  // between the two conversions.
  std::printf("checksums agree: %s\n", std::abs(c1 - c2) < 1e-3 * std::abs(c1) + 1 ? "yes" : "no");
  std::remove(path.c_str());
  // rmdir removes only an empty directory, so the file has to go first.
  rmdir(dir);
  return 0;
}
