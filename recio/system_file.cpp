// The system file: opening by name, buffered reads and writes, cutting off, positioning,
// closing.
#include "recio/system_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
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

bool is_console_file(const file_identity& id) {
  for (int fd = 0; fd <= 2; ++fd) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && identity_from(st) == id) return true;
  }
  return false;
}

void prepare_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
}

int system_file::open(const std::string& name, bool may_create, bool& created, std::size_t buffer_size) {
  created = false;
  struct stat st;
  int fd = -1;
  if (::stat(name.c_str(), &st) != 0) {
    if (errno != ENOENT) return open_failure(errno);
    if (!may_create) return err::file_not_found;
    // A new file is opened for writing only. A name that is a link to nowhere is created
    // through the link, as the link asks.
    struct stat link;
    const bool dangling = ::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | (dangling ? 0 : O_EXCL) | O_CLOEXEC, 0666);
    if (fd < 0) return open_failure(errno);
    created = true;
    access_ = writable;
  } else if (S_ISDIR(st.st_mode)) {
    return err::access_denied;
  } else if (S_ISFIFO(st.st_mode)) {
    // A pipe is opened at its first transfer, for that direction only: opening it now would
    // wait for the other end, and holding both ends would never let the reader see its end.
    access_ = 0;
  } else {
    // An existing file is opened for reading only; write access comes with the first write.
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    access_ = readable;
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
      fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
      access_ = writable;
    }
    if (fd < 0) return open_failure(errno == EROFS ? EACCES : errno);
  }
  if (fd >= 0 && ::fstat(fd, &st) != 0) {
    ::close(fd);
    return err::access_denied;
  }
  name_ = name;
  fd_ = fd;
  regular_ = S_ISREG(st.st_mode);
  pipe_ = S_ISFIFO(st.st_mode);
  id_ = identity_from(st);
  cap = buffer_size;
  buf_ = std::make_unique_for_overwrite<unsigned char[]>(cap);
  data = buf_.get();
  pos = fill = 0;
  base_ = 0;
  return 0;
}

void system_file::gain(int wanted) {
  if ((access_ & wanted) == wanted) return;
  const bool reading = (wanted & readable) != 0;
  const int failure = reading ? err::read_refused : err::write_denied;
  int flags = O_CLOEXEC;
  if (pipe_) {
    // One direction only. Without a reader a write end cannot be opened without waiting: the
    // run reports that nothing can be delivered instead.
    flags |= reading ? O_RDONLY : O_WRONLY | O_NONBLOCK;
  } else {
    // A file written after reads (or read after writes) is opened for both; one only written
    // is not held open for reading.
    flags |= access_ != 0 || reading ? O_RDWR : O_WRONLY;
  }
  const int fd = ::open(name_.c_str(), flags);
  if (fd < 0) fail(reading ? failure : write_failure(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0 || identity_from(st) != id_) {  // the name reaches another file now
    ::close(fd);
    fail(failure);
  }
  if (pipe_ && !reading) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The new descriptor stands where the old one stood: at the end of what the buffer covers.
  const std::int64_t at = base_ + static_cast<std::int64_t>(fill);
  if (regular_ && ::lseek(fd, static_cast<off_t>(at), SEEK_SET) < 0) {
    ::close(fd);
    fail(failure);
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  access_ = pipe_ ? wanted : readable | writable;
}

system_file& system_file::operator=(system_file&& other) noexcept {
  if (this == &other) return *this;
  release();
  framing::stream::operator=(other);
  fd_ = other.fd_;
  access_ = other.access_;
  name_ = std::move(other.name_);
  pipe_ = other.pipe_;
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
  gain(readable);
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

void system_file::put_line(const unsigned char* p, std::size_t n) {
  if (n + 2 <= cap - pos) {  // the common case: the line fits in the buffer
    if (n != 0) std::memcpy(data + pos, p, n);
    data[pos + n] = '\r';
    data[pos + n + 1] = '\n';
    pos += n + 2;
    return;
  }
  put_bytes(p, n);
  put_bytes(reinterpret_cast<const unsigned char*>("\r\n"), 2);
}

void system_file::start_writing() {
  gain(writable);
  const std::int64_t here = base_ + static_cast<std::int64_t>(pos);
  if (regular_) {
    if (::ftruncate(fd_, static_cast<off_t>(here)) != 0) fail(write_failure(errno));
    if (::lseek(fd_, static_cast<off_t>(here), SEEK_SET) < 0) fail(write_failure(errno));
  }
  base_ = here;
  pos = fill = 0;
}

void system_file::seek_start() {
  if (fd_ < 0) return;  // a pipe not opened yet stands at its start
  if (::lseek(fd_, 0, SEEK_SET) < 0) {
    // A pipe or a terminal cannot go back. While the buffer still holds the stream's first
    // bytes read, the start is in the buffer; after anything more, the rewind cannot be done.
    if (regular_ || base_ != 0 || (access_ & writable) != 0) fail(err::read_refused);
    pos = 0;
    return;
  }
  base_ = 0;
  pos = fill = 0;
}

bool system_file::go_back(std::int64_t to) {
  if (to >= base_ && to <= base_ + static_cast<std::int64_t>(fill)) {
    pos = static_cast<std::size_t>(to - base_);
    return true;
  }
  if (!regular_ || ::lseek(fd_, static_cast<off_t>(to), SEEK_SET) < 0) return false;
  base_ = to;
  pos = fill = 0;
  return true;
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
  name_.clear();
  access_ = 0;
  data = nullptr;
  cap = pos = fill = 0;
  base_ = 0;
}

}  // namespace recio::detail
