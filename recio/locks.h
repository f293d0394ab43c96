// Locks that tell one run from another: a run holds a shared lock on each file it reads and an
// exclusive one on each file it writes, so that a second run never writes a file that the
// first reads or writes, nor reads one that it writes. A lock is never waited for: the second
// run is refused at once. Only plain files are locked, where the system offers locks.
#pragma once

#include <cstdint>
#include <string>

namespace recio::detail {

enum class lock_mode : std::uint8_t { shared, exclusive };

enum class lock_outcome : std::uint8_t {
  held,         // the lock is held through the descriptor
  not_offered,  // the system has no lock for this file (some network file systems): none is held
  reading,      // another holder reads the file: an exclusive lock cannot be had
  writing,      // another holder writes the file
};

// Takes the lock of `mode` on the file of descriptor `fd` without waiting, or turns the lock
// that the descriptor holds into one of that mode. A refusal leaves the descriptor holding at
// most a shared lock. Two descriptors of one file in one process are two holders: a run that
// opens one file twice is refused before it locks (6413), and a file's lock stays with the
// descriptor that took it for as long as the connection lasts.
lock_outcome try_lock(int fd, lock_mode mode);

// Gives up the lock that the descriptor holds; closing the descriptor gives it up as well.
void unlock(int fd);

// An exclusive lock on the file that a name reaches, for a small file written under a fixed
// name and then renamed (the temporary of a sidecar): the file is opened without being cut
// (created empty when missing), locked without waiting, and the name checked to reach the
// locked file still (a holder before may have renamed it away). Held while the object lives.
class name_lock {
 public:
  explicit name_lock(const std::string& name);
  ~name_lock();
  name_lock(const name_lock&) = delete;
  name_lock& operator=(const name_lock&) = delete;
  // Another program holds the file: it is not to be touched.
  bool refused() const { return refused_; }

 private:
  int fd_ = -1;
  bool refused_ = false;
};

}  // namespace recio::detail
