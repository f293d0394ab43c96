// The system file: opening by name, buffered reads and writes, cutting off, positioning,
// closing.
#include "recio/system_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "recio/errors.h"

namespace recio::detail {
namespace {

int open_failure(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return err::file_not_found;
    case EMFILE:
    case ENFILE:
      return err::no_more_files;
    case EEXIST:
      return err::file_exists;
    default:
      return err::access_denied;
  }
}

file_identity identity_from(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

bool identity_of(const std::string& name, file_identity& id) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return false;
  id = identity_from(st);
  return true;
}

int system_file::open(const std::string& name, bool may_create, bool& created, std::size_t buffer_size) {
  created = false;
  int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT) {
      if (!may_create) return err::file_not_found;
      fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) return open_failure(errno);
      created = true;
    } else if (e == EACCES || e == EPERM || e == EROFS || e == ETXTBSY) {
      fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return open_failure(errno == EROFS ? EACCES : errno);
    } else {
      return open_failure(e);
    }
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return err::access_denied;
  }
  fd_ = fd;
  regular_ = S_ISREG(st.st_mode);
  id_ = identity_from(st);
  cap = buffer_size;
  buf_ = std::make_unique_for_overwrite<unsigned char[]>(cap);
  data = buf_.get();
  pos = fill = 0;
  base_ = 0;
  return 0;
}

system_file& system_file::operator=(system_file&& other) noexcept {
  if (this == &other) return *this;
  release();
  framing::stream::operator=(other);
  fd_ = other.fd_;
  regular_ = other.regular_;
  id_ = other.id_;
  buf_ = std::move(other.buf_);
  base_ = other.base_;
  other.fd_ = -1;
  other.release();
  return *this;
}

std::optional<std::uint64_t> system_file::size() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

void system_file::flush() {
  std::size_t done = 0;
  while (done < pos) {
    ssize_t n = ::write(fd_, data + done, pos - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // What did go out is not sent again by a later write-out.
      int failure = n < 0 ? write_failure(errno) : err::disk_full;
      std::memmove(data, data + done, pos - done);
      base_ += static_cast<std::int64_t>(done);
      pos -= done;
      fail(failure);
    }
    done += static_cast<std::size_t>(n);
  }
  base_ += static_cast<std::int64_t>(pos);
  pos = 0;
}

bool system_file::refill() {
  base_ += static_cast<std::int64_t>(fill);
  pos = fill = 0;
  for (;;) {
    ssize_t n = ::read(fd_, data, cap);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(err::read_refused);
    }
    fill = static_cast<std::size_t>(n);
    return fill != 0;
  }
}

void system_file::put_bytes(const unsigned char* p, std::size_t n) {
  while (n != 0) {
    if (pos == cap) flush();
    std::size_t k = std::min(n, cap - pos);
    std::memcpy(data + pos, p, k);
    pos += k;
    p += k;
    n -= k;
  }
}

void system_file::start_writing() {
  const std::int64_t here = base_ + static_cast<std::int64_t>(pos);
  if (regular_) {
    if (::ftruncate(fd_, static_cast<off_t>(here)) != 0) fail(write_failure(errno));
    if (::lseek(fd_, static_cast<off_t>(here), SEEK_SET) < 0) fail(write_failure(errno));
  }
  base_ = here;
  pos = fill = 0;
}

void system_file::seek_start() {
  base_ = 0;
  pos = fill = 0;
  if (::lseek(fd_, 0, SEEK_SET) < 0 && regular_) fail(err::read_refused);
}

int system_file::close() {
  int failure = 0;
  if (fd_ >= 0 && ::close(fd_) != 0 && errno != EINTR) failure = write_failure(errno);
  fd_ = -1;
  release();
  return failure;
}

void system_file::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buf_.reset();
  data = nullptr;
  cap = pos = fill = 0;
  base_ = 0;
}

}  // namespace recio::detail
