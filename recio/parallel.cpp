// The usable cores and the ordered pipeline of block conversions.
#include "recio/parallel.h"

#ifdef _WIN32
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace recio::parallel {
namespace {

#ifdef __linux__
// The first line of a small file of the system; empty when it cannot be read.
std::string first_line(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return {};
  char buf[256];
  std::string line;
  if (std::fgets(buf, sizeof buf, f) != nullptr) line = buf;
  std::fclose(f);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// Cores from a quota and a period of processor time: a part of a core counts as one.
unsigned quota_cores(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  const long long n = (quota + period - 1) / period;
  return static_cast<unsigned>(std::clamp<long long>(n, 1, 1 << 16));
}

// The processor quota of a cgroup v2 folder and every folder above it: the smallest, 0 for none.
unsigned cgroup2_cores(std::string dir) {
  unsigned least = 0;
  for (;;) {
    const std::string max = first_line("/sys/fs/cgroup" + dir + "/cpu.max");
    long long quota = 0;
    long long period = 0;
    if (std::sscanf(max.c_str(), "%lld %lld", &quota, &period) == 2) {
      const unsigned n = quota_cores(quota, period);
      if (n != 0 && (least == 0 || n < least)) least = n;
    }
    if (dir.empty() || dir == "/") return least;
    const std::size_t slash = dir.rfind('/');
    dir.erase(slash == std::string::npos ? 0 : slash);
  }
}

// The processor quota of a cgroup v1 folder of the cpu controller; 0 for none.
unsigned cgroup1_cores(const std::string& dir) {
  for (const char* mount : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
    for (const std::string& d : {dir, std::string()}) {
      const std::string base = std::string(mount) + d;
      const long long quota = std::atoll(first_line(base + "/cpu.cfs_quota_us").c_str());
      const long long period = std::atoll(first_line(base + "/cpu.cfs_period_us").c_str());
      if (const unsigned n = quota_cores(quota, period); n != 0) return n;
    }
  }
  return 0;
}

// The cores that the cgroup of this process allows; 0 when it sets no quota.
unsigned cgroup_cores() {
  std::FILE* f = std::fopen("/proc/self/cgroup", "r");
  if (f == nullptr) return 0;
  unsigned least = 0;
  char buf[1024];
  while (std::fgets(buf, sizeof buf, f) != nullptr) {
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // "id:controllers:path": v2 has the one line "0::path".
    const std::size_t a = line.find(':');
    const std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1);
    const std::string path = line.substr(b + 1);
    unsigned n = 0;
    if (controllers.empty())
      n = cgroup2_cores(path);
    else if ((',' + controllers + ',').find(",cpu,") != std::string::npos)
      n = cgroup1_cores(path);
    if (n != 0 && (least == 0 || n < least)) least = n;
  }
  std::fclose(f);
  return least;
}
#endif

unsigned affinity_cores() {
#ifdef _WIN32
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) != 0 && process != 0)
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
#elif defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
#endif
  return std::thread::hardware_concurrency();
}

}  // namespace

unsigned usable_cores() {
  unsigned n = affinity_cores();
#ifdef __linux__
  if (const unsigned quota = cgroup_cores(); quota != 0 && (n == 0 || quota < n)) n = quota;
#endif
  return n == 0 ? 1 : n;
}

unsigned worker_threads() {
  unsigned n = usable_cores();
  if (const char* v = std::getenv("RECIO_THREADS"); v != nullptr) {
    char* end = nullptr;
    const long asked = std::strtol(v, &end, 10);
    if (end != v && *end == '\0' && asked >= 1 && static_cast<unsigned long>(asked) < n)
      n = static_cast<unsigned>(asked);
  }
  return n;
}

void run_in_order(block_job& job, unsigned workers, std::size_t slots) {
  if (workers == 0) workers = 1;
  if (slots == 0) slots = 1;
  std::mutex m;
  std::condition_variable to_workers;
  std::condition_variable to_main;
  std::vector<std::size_t> queue;  // slots cut and not yet taken by a worker, oldest first
  std::size_t queued_from = 0;
  std::vector<unsigned char> done(slots, 0);
  bool quit = false;

  auto work = [&] {
    for (;;) {
      std::size_t slot = 0;
      {
        std::unique_lock<std::mutex> lock(m);
        to_workers.wait(lock, [&] { return quit || queued_from < queue.size(); });
        if (quit) return;
        slot = queue[queued_from++];
        if (queued_from == queue.size()) {
          queue.clear();
          queued_from = 0;
        }
      }
      job.convert(slot);
      {
        std::lock_guard<std::mutex> lock(m);
        done[slot] = 1;
      }
      to_main.notify_one();
    }
  };

  std::vector<std::thread> threads;
  threads.reserve(workers);
  auto stop = [&] {
    {
      std::lock_guard<std::mutex> lock(m);
      quit = true;
    }
    to_workers.notify_all();
    for (std::thread& t : threads) t.join();
  };

  try {
    // A system that gives fewer threads than asked runs on those it gives; with none at all the
    // calling thread converts each block itself.
    try {
      for (unsigned i = 0; i < workers; ++i) threads.emplace_back(work);
    } catch (const std::system_error&) {
    }
    const bool alone = threads.empty();
    std::size_t cut = 0;  // blocks cut so far
    std::size_t put = 0;  // blocks put so far
    bool more = true;
    for (;;) {
      while (more && cut - put < slots) {
        const std::size_t slot = cut % slots;
        if (!job.cut(slot)) {
          more = false;
          break;
        }
        if (alone) {
          job.convert(slot);
          done[slot] = 1;
          ++cut;
          continue;
        }
        {
          std::lock_guard<std::mutex> lock(m);
          queue.push_back(slot);
        }
        to_workers.notify_one();
        ++cut;
      }
      if (put == cut) break;
      const std::size_t slot = put % slots;
      {
        std::unique_lock<std::mutex> lock(m);
        to_main.wait(lock, [&] { return done[slot] != 0; });
        done[slot] = 0;
      }
      ++put;
      if (!job.put(slot)) break;
    }
  } catch (...) {
    stop();
    throw;
  }
  stop();
}

}  // namespace recio::parallel
