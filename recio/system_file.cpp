// The system file: opening by name, buffered reads and writes, cutting off, positioning,
// closing.
#include "recio/system_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <stdlib.h>
#include <windows.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <utility>

#include "recio/chars.h"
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

// The folder that holds `name`, as the name gives it ("." for a bare name).
std::string folder_of(const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(name).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

// ---- what differs between the systems: descriptors' flags, file identity, positions beyond
// 2 GiB, links, the null device and the standard streams' mode.
namespace os {

#ifdef _WIN32
using stat_type = struct _stati64;
// Binary: no byte of a record file is ever translated. Not inherited by programs started later.
constexpr int open_flags = O_BINARY | O_NOINHERIT;

// A path that path_for() made literal (starting \\?\), which only the system's own calls take.
bool is_literal(const std::string& path) { return path.rfind("\\\\?\\", 0) == 0; }

int errno_of(DWORD e) {
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    // The rest as the C runtime maps them, so that a report's reason reads as on other systems.
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    default:
      return EACCES;
  }
}

int stat_of(const std::string& path, stat_type& st) {
  if (!is_literal(path)) return ::_stati64(path.c_str(), &st);
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a)) {
    errno = errno_of(::GetLastError());
    return -1;
  }
  st = {};
  st.st_mode = (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? _S_IFDIR : _S_IFREG;
  st.st_size = static_cast<__int64>((std::uint64_t{a.nFileSizeHigh} << 32) | a.nFileSizeLow);
  return 0;
}
inline int fstat_of(int fd, stat_type& st) { return ::_fstati64(fd, &st); }

int open_path(const std::string& path, int flags, int mode) {
  if (!is_literal(path)) return ::open(path.c_str(), flags, mode);
  const int direction = flags & (O_RDONLY | O_WRONLY | O_RDWR);
  const DWORD access = direction == O_RDONLY ? GENERIC_READ
                       : direction == O_WRONLY ? GENERIC_WRITE
                                               : GENERIC_READ | GENERIC_WRITE;
  const DWORD disposition = (flags & O_CREAT) == 0 ? OPEN_EXISTING : (flags & O_EXCL) != 0 ? CREATE_NEW : OPEN_ALWAYS;
  const HANDLE h = ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = errno_of(::GetLastError());
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), direction | O_BINARY);
  if (fd < 0) ::CloseHandle(h);
  return fd;
}
inline bool is_fifo(const stat_type& st) { return (st.st_mode & _S_IFMT) == _S_IFIFO; }

// The volume serial number and the file index: the system's own identity of a file.
bool identity(int fd, const stat_type&, file_identity& id) {
  const intptr_t h = ::_get_osfhandle(fd);
  BY_HANDLE_FILE_INFORMATION info;
  if (h == -1 || !::GetFileInformationByHandle(reinterpret_cast<HANDLE>(h), &info)) return false;
  id = {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  return true;
}

bool identity_of(const std::string& name, file_identity& id) {
  const HANDLE h = ::CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
  ::CloseHandle(h);
  if (ok) id = {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  return ok;
}

inline bool dangling_link(const std::string&) { return false; }
// The system's read and write take counts of 32 bits.
constexpr std::size_t most_at_once = std::size_t{1} << 30;
inline int write_some(int fd, const unsigned char* p, std::size_t n) {
  return ::write(fd, p, static_cast<unsigned>(n < most_at_once ? n : most_at_once));
}
inline int read_some(int fd, unsigned char* p, std::size_t n) {
  return ::read(fd, p, static_cast<unsigned>(n < most_at_once ? n : most_at_once));
}
inline std::int64_t seek(int fd, std::int64_t at, int whence) { return ::_lseeki64(fd, at, whence); }
inline int cut_at(int fd, std::int64_t at) {
  const errno_t e = ::_chsize_s(fd, at);
  if (e != 0) errno = e;
  return e == 0 ? 0 : -1;
}
inline bool is_closed(int fd) { return ::_get_osfhandle(fd) == -1; }
constexpr const char* null_device = "NUL";

// This system takes some names as devices whatever their extension or folder (CON, PRN, AUX,
// NUL, COM1 to COM9, LPT1 to LPT9, CONIN$, CONOUT$). Names that are not device names of the
// suite reach files of those names, as they do on other systems.
std::string path_for(const std::string& name) {
  std::size_t start = name.find_last_of("/\\:");
  start = start == std::string::npos ? 0 : start + 1;
  std::string stem = name.substr(start, name.find('.', start) - start);
  while (!stem.empty() && (stem.back() == ' ')) stem.pop_back();
  for (char& c : stem) c = upper(c);
  const bool numbered = stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
                        stem[3] >= '1' && stem[3] <= '9';
  if (!numbered && stem != "CON" && stem != "PRN" && stem != "AUX" && stem != "NUL" && stem != "CONIN$" &&
      stem != "CONOUT$")
    return name;
  // The literal form names the file itself; the system's own full-path rules would map the
  // device name again, so the path is put together here.
  std::string full;
  const bool absolute = name.size() >= 3 && name[1] == ':' && (name[2] == '\\' || name[2] == '/');
  if (!absolute) {
    char cwd[MAX_PATH];
    const DWORD n = ::GetCurrentDirectoryA(sizeof cwd, cwd);
    if (n == 0 || n >= sizeof cwd) return name;
    full.assign(cwd, n);
    if (full.back() != '\\') full += '\\';
  }
  full += name;
  for (char& c : full)
    if (c == '/') c = '\\';
  return "\\\\?\\" + full;
}

void prepare_process() {
  for (int fd = 0; fd <= 2; ++fd) ::_setmode(fd, _O_BINARY);  // CR LF as written, never CR CR LF
}
#else
using stat_type = struct stat;
inline int stat_of(const std::string& name, stat_type& st) { return ::stat(name.c_str(), &st); }
inline int open_path(const std::string& path, int flags, int mode) { return ::open(path.c_str(), flags, mode); }
inline ssize_t write_some(int fd, const unsigned char* p, std::size_t n) { return ::write(fd, p, n); }
inline ssize_t read_some(int fd, unsigned char* p, std::size_t n) { return ::read(fd, p, n); }
inline int fstat_of(int fd, stat_type& st) { return ::fstat(fd, &st); }
constexpr int open_flags = O_CLOEXEC;
inline bool is_fifo(const stat_type& st) { return S_ISFIFO(st.st_mode); }

// The device and the inode.
bool identity(int, const stat_type& st, file_identity& id) {
  id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

bool identity_of(const std::string& name, file_identity& id) {
  stat_type st;
  return stat_of(name, st) == 0 && identity(-1, st, id);
}

inline bool dangling_link(const std::string& name) {
  struct stat link;
  return ::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
}
// Positions and sizes past 2 GB: a 32-bit host is built with a 64-bit off_t (_FILE_OFFSET_BITS=64).
static_assert(sizeof(off_t) == 8, "files past 2 GB need a 64-bit off_t");
inline std::int64_t seek(int fd, std::int64_t at, int whence) { return ::lseek(fd, static_cast<off_t>(at), whence); }
inline int cut_at(int fd, std::int64_t at) { return ::ftruncate(fd, static_cast<off_t>(at)); }
inline bool is_closed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }
constexpr const char* null_device = "/dev/null";
inline const std::string& path_for(const std::string& name) { return name; }

void prepare_process() {
  // A reader that quits makes the write fail with EPIPE, which the run reports.
  std::signal(SIGPIPE, SIG_IGN);
}
#endif

}  // namespace os

}  // namespace

bool identity_of(const std::string& name, file_identity& id) { return os::identity_of(os::path_for(name), id); }

long long stream_write(int fd, const char* p, std::size_t n) {
  return os::write_some(fd, reinterpret_cast<const unsigned char*>(p), n);
}
long long stream_read(int fd, char* p, std::size_t n) {
  return os::read_some(fd, reinterpret_cast<unsigned char*>(p), n);
}
bool stream_is_terminal(int fd) { return ::isatty(fd) == 1; }
void stream_give_back(int fd, std::size_t n) {
  if (n != 0) os::seek(fd, -static_cast<std::int64_t>(n), SEEK_CUR);  // a pipe or a terminal cannot
}

bool is_console_file(const file_identity& id) {
  for (int fd = 0; fd <= 2; ++fd) {
    os::stat_type st;
    file_identity console;
    if (os::fstat_of(fd, st) == 0 && S_ISREG(st.st_mode) && os::identity(fd, st, console) && console == id)
      return true;
  }
  return false;
}

void prepare_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (!os::is_closed(fd)) continue;
    const int null = ::open(os::null_device, fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  os::prepare_process();
}

int system_file::open(const std::string& name, bool may_create, bool& created, std::size_t buffer_size) {
  created = false;
  refusal_ = {};
  const std::string& path = os::path_for(name);
  os::stat_type st;
  int fd = -1;
  if (os::stat_of(path, st) != 0) {
    if (errno != ENOENT) return refused(open_failure(errno), errno, name, false);
    if (!may_create) return refused(err::file_not_found, ENOENT, name, false);
    // A new file is opened for writing only. A name that is a link to nowhere is created
    // through the link, as the link asks.
    const bool dangling = os::dangling_link(path);
    fd = os::open_path(path, O_WRONLY | O_CREAT | (dangling ? 0 : O_EXCL) | os::open_flags, 0666);
    if (fd >= 0) {
      created = true;
      access_ = writable;
    } else if (errno != EEXIST || dangling || os::stat_of(path, st) != 0) {
      return refused(open_failure(errno), errno, name, true);
    }
    // Else another program created it in between: it is opened below as the file it is now.
  }
  if (created) {
    // opened for writing above
  } else if (S_ISDIR(st.st_mode)) {
    return refused(err::access_denied, EISDIR, name, false);
  } else if (os::is_fifo(st)) {
    // A pipe is opened at its first transfer, for that direction only: opening it now would
    // wait for the other end, and holding both ends would never let the reader see its end.
    access_ = 0;
  } else {
    // An existing file is opened for reading only; write access comes with the first write.
    fd = os::open_path(path, O_RDONLY | os::open_flags, 0);
    access_ = readable;
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
      fd = os::open_path(path, O_WRONLY | os::open_flags, 0);
      access_ = writable;
    }
    if (fd < 0) return refused(open_failure(errno == EROFS ? EACCES : errno), errno, name, false);
  }
  if (fd >= 0 && os::fstat_of(fd, st) != 0) {
    ::close(fd);
    return err::access_denied;
  }
  if (!os::identity(fd, st, id_)) {
    if (fd >= 0) ::close(fd);
    return err::access_denied;
  }
  // Access is gained later by this name: taken whole now, it still reaches the file when the
  // working directory changes in between (and the identity check refuses any other file).
  std::error_code ec;
  const std::filesystem::path whole = std::filesystem::absolute(path, ec);
  name_ = ec ? path : whole.string();
  fd_ = fd;
  regular_ = S_ISREG(st.st_mode);
  pipe_ = os::is_fifo(st);
  cap = buffer_size;
  buf_ = std::make_unique_for_overwrite<unsigned char[]>(cap);
  data = buf_.get();
  pos = fill = 0;
  base_ = 0;
  return 0;
}

int system_file::lock(bool for_writing) {
  if (fd_ < 0 || !regular_) return 0;  // a pipe, a device: nothing to lock
  lock_fd_ = fd_;
  if (take_lock(for_writing ? lock_mode::exclusive : lock_mode::shared)) return 0;
  return err::access_denied;
}

bool system_file::take_lock(lock_mode mode) {
  const lock_outcome outcome = try_lock(lock_fd_, mode);
  switch (outcome) {
    case lock_outcome::held:
      exclusive_ = mode == lock_mode::exclusive;
      return true;
    case lock_outcome::not_offered:
      return true;  // the file system has no locks: the file is used as before
    case lock_outcome::reading:
    case lock_outcome::writing:
      break;
  }
  refusal_ = {};
  refusal_.what = place::kind::system;
  refusal_.reason = outcome == lock_outcome::reading ? system_reason::read_elsewhere : system_reason::written_elsewhere;
  return false;
}

int system_file::refused(int failure, int system_error, const std::string& name, bool create) {
  refusal_.what = place::kind::system;
  refusal_.code = system_error;
  bool folder_there = true;
  if (system_error == ENOENT) {
    // The system says only that a name is missing: the file, or a folder on the way to it.
    std::error_code ec;
    folder_there = std::filesystem::is_directory(os::path_for(folder_of(name)), ec);
    if (create || !folder_there) refusal_.text = folder_of(name);
  }
  refusal_.reason = reason_of(system_error, create, folder_there);
  return failure;
}

void system_file::gain(int wanted) {
  // A file locked for reading is locked for writing before its first byte is written or cut.
  if ((wanted & writable) != 0 && lock_fd_ >= 0 && !exclusive_ && !take_lock(lock_mode::exclusive))
    throw run_error(err::write_denied, refusal_);
  if ((access_ & wanted) == wanted) return;
  const bool reading = (wanted & readable) != 0;
  const int failure = reading ? err::read_refused : err::write_denied;
  int flags = os::open_flags;
  if (pipe_) {
    // One direction only. Without a reader a write end cannot be opened without waiting: the
    // run reports that nothing can be delivered instead.
#ifdef O_NONBLOCK
    flags |= reading ? O_RDONLY : O_WRONLY | O_NONBLOCK;
#else
    flags |= reading ? O_RDONLY : O_WRONLY;
#endif
  } else {
    // A file written after reads (or read after writes) is opened for both; one only written
    // is not held open for reading.
    flags |= access_ != 0 || reading ? O_RDWR : O_WRONLY;
  }
  const int fd = os::open_path(name_, flags, 0);
  if (fd < 0) {
    if (reading) fail_system(failure, errno);
    fail_write(errno);
  }
  os::stat_type st;
  file_identity now;
  if (os::fstat_of(fd, st) != 0 || !os::identity(fd, st, now) || now != id_) {  // the name reaches another file now
    ::close(fd);
    fail(failure);
  }
#ifdef O_NONBLOCK
  if (pipe_ && !reading) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
#endif
  // The new descriptor stands where the old one stood: at the end of what the buffer covers.
  const std::int64_t at = base_ + static_cast<std::int64_t>(fill);
  if (regular_ && os::seek(fd, at, SEEK_SET) < 0) {
    ::close(fd);
    fail(failure);
  }
  // The descriptor that holds the lock stays open until the connection closes.
  if (fd_ >= 0 && fd_ != lock_fd_) ::close(fd_);
  fd_ = fd;
  access_ = pipe_ ? wanted : readable | writable;
}

system_file& system_file::operator=(system_file&& other) noexcept {
  if (this == &other) return *this;
  release();
  framing::stream::operator=(other);
  fd_ = other.fd_;
  lock_fd_ = other.lock_fd_;
  exclusive_ = other.exclusive_;
  access_ = other.access_;
  name_ = std::move(other.name_);
  pipe_ = other.pipe_;
  regular_ = other.regular_;
  id_ = other.id_;
  buf_ = std::move(other.buf_);
  base_ = other.base_;
  other.fd_ = -1;
  other.lock_fd_ = -1;
  other.release();
  return *this;
}

std::optional<std::uint64_t> system_file::size() const {
  os::stat_type st;
  if (fd_ < 0 || os::fstat_of(fd_, st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

void system_file::flush() {
  std::size_t done = 0;
  while (done < pos) {
    const auto n = os::write_some(fd_, data + done, pos - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // What did go out is not sent again by a later write-out. A write that takes nothing
      // has found the disk full.
      const int code = n < 0 ? errno : ENOSPC;
      std::memmove(data, data + done, pos - done);
      base_ += static_cast<std::int64_t>(done);
      pos -= done;
      fail_write(code);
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
    const auto n = os::read_some(fd_, data, cap);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_system(err::read_refused, errno);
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

void system_file::put_through(const unsigned char* p, std::size_t n) {
  // The buffer is filled up first; put_bytes writes it out only when a byte follows.
  if (pos != 0 || n <= cap) {
    const std::size_t k = std::min(n, cap - pos);
    if (k != 0) std::memcpy(data + pos, p, k);
    pos += k;
    p += k;
    n -= k;
    if (n == 0) return;
    flush();
  }
  // Whole buffer loads go out from p; the last one, and what is left, stay in the buffer.
  const std::size_t whole = n > cap ? (n - 1) / cap * cap : 0;
  std::size_t done = 0;
  while (done < whole) {
    const auto w = os::write_some(fd_, p + done, whole - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // As a write-out of the buffer load that holds byte `done` fails: its bytes that did not
      // go out stay in the buffer, the rest is not put.
      const int code = w < 0 ? errno : ENOSPC;
      const std::size_t load_end = (done / cap + 1) * cap;
      base_ += static_cast<std::int64_t>(done);
      pos = load_end - done;
      std::memcpy(data, p + done, pos);
      fail_write(code);
    }
    done += static_cast<std::size_t>(w);
  }
  base_ += static_cast<std::int64_t>(whole);
  put_bytes(p + whole, n - whole);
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
    if (os::cut_at(fd_, here) != 0) fail_write(errno);
    if (os::seek(fd_, here, SEEK_SET) < 0) fail_write(errno);
  }
  base_ = here;
  pos = fill = 0;
}

void system_file::seek_start() {
  if (fd_ < 0) return;  // a pipe not opened yet stands at its start
  if (os::seek(fd_, 0, SEEK_SET) < 0) {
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
  if (!regular_ || os::seek(fd_, to, SEEK_SET) < 0) return false;
  base_ = to;
  pos = fill = 0;
  return true;
}

bool system_file::measure_next_record(std::size_t enough, std::optional<std::size_t>& length) {
  // First within what the buffer holds, which any file can give again: the buffer's bytes as a
  // stream of their own that ends with them.
  struct loaded final : framing::stream {
    bool refill() override { return false; }
    void flush() override {}
  } view;
  view.data = data;
  view.pos = pos;
  view.fill = fill;
  const framing::read_result in_buffer = framing::measure_record(view, enough);
  if (in_buffer.what != framing::read_status::truncated && in_buffer.what != framing::read_status::end) {
    length = in_buffer.length;
    return true;
  }
  if (!regular_) return true;
  const std::int64_t here = position();
  length = framing::measure_record(*this, enough).length;
  return go_back(here);
}

int system_file::close() {
  int failure = 0;
  if (fd_ >= 0 && fd_ != lock_fd_ && ::close(fd_) != 0 && errno != EINTR) failure = write_failure(errno);
  fd_ = -1;
  // The lock goes last, once every byte has reached the file.
  if (lock_fd_ >= 0) {
    unlock(lock_fd_);
    if (::close(lock_fd_) != 0 && errno != EINTR && failure == 0) failure = write_failure(errno);
    lock_fd_ = -1;
  }
  release();
  return failure;
}

void system_file::release() {
  if (fd_ >= 0 && fd_ != lock_fd_) ::close(fd_);
  fd_ = -1;
  if (lock_fd_ >= 0) {
    unlock(lock_fd_);
    ::close(lock_fd_);
  }
  lock_fd_ = -1;
  exclusive_ = false;
  buf_.reset();
  name_.clear();
  access_ = 0;
  data = nullptr;
  cap = pos = fill = 0;
  base_ = 0;
}

}  // namespace recio::detail
