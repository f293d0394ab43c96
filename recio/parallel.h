// The cores a run may use, and an ordered pipeline over them: the main thread cuts work into
// blocks, worker threads convert the blocks in any order, and the main thread takes the results
// back in the order the blocks were cut. Memory is the slots' and nothing else: a slot is cut
// again only after its result was taken, so a run of any length holds `slots` blocks at most.
#pragma once

#include <cstddef>

namespace recio::parallel {

// The cores this process may run on: its affinity (sched_getaffinity on Linux,
// GetProcessAffinityMask on Windows) and, on Linux, the cgroup's processor quota (cpu.max, or
// cpu.cfs_quota_us / cpu.cfs_period_us); std::thread::hardware_concurrency where neither can be
// asked. At least 1.
unsigned usable_cores();

// The threads that conversions in blocks use: the usable cores, lowered by the environment
// variable RECIO_THREADS when it holds a smaller positive number (RECIO_THREADS=1: one thread,
// no blocks). At least 1.
unsigned worker_threads();

// The work of one pipeline. cut() and put() run on the calling thread, in block order;
// convert() on the workers, one slot at a time per worker, and must not throw (it keeps its
// failure in the slot for put() to see).
class block_job {
 public:
  // Fills `slot` with the next block; false when there is none (nothing was filled).
  virtual bool cut(std::size_t slot) = 0;
  virtual void convert(std::size_t slot) noexcept = 0;
  // Takes the result of `slot`, the next block in order; false ends the pipeline there (the
  // blocks cut after it are dropped unseen).
  virtual bool put(std::size_t slot) = 0;

 protected:
  block_job() = default;
  block_job(const block_job&) = default;
  block_job& operator=(const block_job&) = default;
  ~block_job() = default;
};

// Runs the job on `workers` threads with `slots` blocks in flight at most (slots >= 1). Returns
// when every block cut was put, or put() said stop; an exception from cut() or put() is thrown
// on after every worker has finished its block and left.
void run_in_order(block_job& job, unsigned workers, std::size_t slots);

}  // namespace recio::parallel
