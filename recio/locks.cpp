// File locks: flock on POSIX systems, LockFileEx elsewhere.
#include "recio/locks.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#endif

#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>

#include "recio/system_file.h"

namespace recio::detail {
namespace {

#ifdef _WIN32
// A lock of this system bars every other handle from the locked bytes, so the lock stands on
// one byte far beyond the end of any file, never on data.
OVERLAPPED lock_place() {
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFFEu;
  at.OffsetHigh = 0x7FFFFFFFu;
  return at;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// One attempt: true when held, false when another holder has it; `offered` false when the
// system refused for another reason.
bool lock_once(HANDLE h, lock_mode mode, bool& offered) {
  OVERLAPPED at = lock_place();
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (mode == lock_mode::exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (::LockFileEx(h, flags, 0, 1, 0, &at)) return true;
  const DWORD e = ::GetLastError();
  offered = e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING || e == ERROR_SHARING_VIOLATION;
  return false;
}

void unlock_handle(HANDLE h) {
  OVERLAPPED at = lock_place();
  ::UnlockFileEx(h, 0, 1, 0, &at);
}
#else
// One attempt: 0 when held, else the system's code.
int lock_once(int fd, lock_mode mode) {
  const int how = (mode == lock_mode::exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  for (;;) {
    if (::flock(fd, how) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

bool taken(int code) { return code == EWOULDBLOCK || code == EAGAIN; }
#endif

}  // namespace

lock_outcome try_lock(int fd, lock_mode mode) {
#ifdef _WIN32
  const HANDLE h = handle_of(fd);
  if (h == INVALID_HANDLE_VALUE) return lock_outcome::not_offered;
  // A lock of this system does not change its mode: a shared one is given up first.
  if (mode == lock_mode::exclusive) unlock_handle(h);
  bool offered = true;
  if (lock_once(h, mode, offered)) return lock_outcome::held;
  if (!offered) return lock_outcome::not_offered;
  if (mode == lock_mode::shared) return lock_outcome::writing;
  // Readers only, when a shared lock can still be had (and is then held).
  return lock_once(h, lock_mode::shared, offered) ? lock_outcome::reading : lock_outcome::writing;
#else
  // flock locks are those of the open file, not of the process: closing or opening another
  // descriptor of the same file leaves them as they are.
  const int code = lock_once(fd, mode);
  if (code == 0) return lock_outcome::held;
  if (!taken(code)) return lock_outcome::not_offered;
  if (mode == lock_mode::shared) return lock_outcome::writing;
  return lock_once(fd, lock_mode::shared) == 0 ? lock_outcome::reading : lock_outcome::writing;
#endif
}

void unlock(int fd) {
#ifdef _WIN32
  const HANDLE h = handle_of(fd);
  if (h != INVALID_HANDLE_VALUE) unlock_handle(h);
#else
  ::flock(fd, LOCK_UN);
#endif
}

namespace {

// The file of `name` opened for writing without cutting it, created when missing; -1 when it
// cannot be. `id` its identity.
int open_uncut(const std::string& name, file_identity& id) {
#ifdef _WIN32
  const HANDLE h = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) {
    ::CloseHandle(h);
    return -1;
  }
  id = {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), O_BINARY);
  if (fd < 0) ::CloseHandle(h);
  return fd;
#else
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  struct stat st;
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return -1;
  }
  id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return fd;
#endif
}

}  // namespace

name_lock::name_lock(const std::string& name) {
  // A holder before this one that renamed the file away leaves the name to a new file: twice
  // is enough, as a holder that keeps renaming holds the lock meanwhile.
  for (int attempt = 0; attempt < 3; ++attempt) {
    file_identity id;
    fd_ = open_uncut(name, id);
    if (fd_ < 0) return;  // the write that follows meets the reason itself
    const lock_outcome got = try_lock(fd_, lock_mode::exclusive);
    if (got == lock_outcome::not_offered) return;
    if (got != lock_outcome::held) {
      refused_ = true;
      return;
    }
    file_identity now;
    if (identity_of(name, now) && now == id) return;
    unlock(fd_);
    ::close(fd_);
    fd_ = -1;
  }
  refused_ = true;
}

name_lock::~name_lock() {
  if (fd_ < 0) return;
  unlock(fd_);
  ::close(fd_);
}

}  // namespace recio::detail
