// Connections: units bound to text or unformatted record files and to devices, the console
// units, and the file operations on them.
//
// A connection's buffer holds, while reading, the file bytes [base, base + fill) with the next
// byte at pos; while writing, the bytes [base, base + pos) not yet written out. The logical
// position is base + pos in both directions. The system file's own position is kept at the end
// of what the buffer covers, so every transfer is one plain read or write of a buffer.
#include "recio/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "recio/console.h"
#include "recio/errors.h"
#include "recio/chars.h"
#include "recio/files_internal.h"

namespace recio {
namespace {

constexpr unsigned char file_mark = 0x4B;
constexpr unsigned char end_mark = 0x82;
constexpr unsigned char continued = 129;  // a full segment of 128 bytes; the record goes on
constexpr std::size_t segment_max = 128;

// What a name reaches when it is not a file.
enum class device : std::uint8_t { none, con, user, prn, lpt1, com1, aux, line, err, nul };

std::size_t buffer_size = connection_buffer_size;

bool is_console_unit(unit u) { return u == 5 || u == 6 || u == 0 || u == star; }

using detail::upper;

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A device name is judged by its part before the last dot (3 or 4 characters, any case).
device device_of(std::string_view name) {
  std::size_t dot = name.rfind('.');
  std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  if (stem.size() != 3 && stem.size() != 4) return device::none;
  static constexpr std::pair<std::string_view, device> names[] = {
      {"CON", device::con},   {"USER", device::user}, {"PRN", device::prn},
      {"LPT1", device::lpt1}, {"COM1", device::com1}, {"AUX", device::aux},
      {"LINE", device::line}, {"ERR", device::err},   {"NUL", device::nul}};
  for (const auto& [n, d] : names)
    if (equal_nocase(stem, n)) return d;
  return device::none;
}

using detail::write_failure;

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

// The offset of the first carriage return or line feed in p[0, n), or n when there is none:
// the line feed is found first, then a carriage return in front of it, each by a library scan.
std::size_t line_end(const unsigned char* p, std::size_t n) {
  const void* lf = std::memchr(p, '\n', n);
  std::size_t i = lf == nullptr ? n : static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - p);
  const void* cr = std::memchr(p, '\r', i);
  if (cr != nullptr) i = static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - p);
  return i;
}

struct connection final : detail::record_sink, detail::record_source {
  bool used = false;
  unit u = 0;
  std::string file;  // the name as opened, for reports
  form f = form::text;
  device dev = device::none;
  int fd = -1;
  bool regular = false;
  dev_t st_dev = 0;
  ino_t st_ino = 0;

  std::unique_ptr<unsigned char[]> buf;
  std::size_t cap = 0;
  std::size_t pos = 0;
  std::size_t fill = 0;
  off_t base = 0;

  bool mark_pending = false;
  bool writing = false;
  bool at_end = false;
  console_state own_flags;  // the line state of a device with a screen of its own (ERR)

  // ---- the system file

  void flush_out() {
    std::size_t done = 0;
    while (done < pos) {
      ssize_t n = ::write(fd, buf.get() + done, pos - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // What did go out is not sent again by a later write-out.
        int failure = n < 0 ? write_failure(errno) : err::disk_full;
        std::memmove(buf.get(), buf.get() + done, pos - done);
        base += static_cast<off_t>(done);
        pos -= done;
        fail(failure);
      }
      done += static_cast<std::size_t>(n);
    }
    base += static_cast<off_t>(pos);
    pos = 0;
  }

  // Next buffer load; false when the file gives no more bytes (the connection is then at end).
  bool refill() {
    base += static_cast<off_t>(fill);
    pos = fill = 0;
    for (;;) {
      ssize_t n = ::read(fd, buf.get(), cap);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail(err::read_refused);
      }
      fill = static_cast<std::size_t>(n);
      break;
    }
    if (fill == 0) at_end = true;
    return fill != 0;
  }

  bool get_byte(unsigned char& b) {
    if (pos == fill && !refill()) return false;
    b = buf[pos++];
    return true;
  }

  void put_byte(unsigned char b) {
    if (pos == cap) flush_out();
    buf[pos++] = b;
  }

  void put_bytes(const unsigned char* p, std::size_t n) {
    while (n != 0) {
      if (pos == cap) flush_out();
      std::size_t k = std::min(n, cap - pos);
      std::memcpy(buf.get() + pos, p, k);
      pos += k;
      p += k;
      n -= k;
    }
  }

  // The first write after an open, a rewind or reads: the file ends at the logical position.
  void begin_write() {
    if (at_end) fail(err::at_end);
    if (!writing) {
      off_t here = base + static_cast<off_t>(pos);
      if (regular) {
        if (::ftruncate(fd, here) != 0) fail(write_failure(errno));
        if (::lseek(fd, here, SEEK_SET) < 0) fail(write_failure(errno));
      }
      base = here;
      pos = fill = 0;
      writing = true;
    }
    if (mark_pending) {
      put_byte(file_mark);
      mark_pending = false;
    }
  }

  // End mark (with the file mark if nothing was written) and the buffer out to the file. When
  // the file refuses the bytes, the failure is reported and the bytes that could not be written
  // are dropped: the connection then stands after what did reach the file, no longer writing,
  // with an empty buffer, so that whatever comes next sees a consistent state.
  void finish() {
    if (!writing) return;
    try {
      if (f == form::unformatted) {
        if (mark_pending) put_byte(file_mark);
        mark_pending = false;
        put_byte(end_mark);
      }
      flush_out();
    } catch (...) {
      pos = fill = 0;
      mark_pending = false;
      writing = false;
      throw;
    }
    writing = false;
  }

  void rewind() {
    at_end = false;
    if (dev != device::none) return;
    finish();
    base = 0;
    pos = fill = 0;
    mark_pending = f == form::unformatted;
    if (::lseek(fd, 0, SEEK_SET) < 0 && regular) fail(err::read_refused);
  }

  // ---- text records

  void put_record(std::string_view record, bool keep_line) override {
    try {
      put_text(record, keep_line);
    } catch (run_error& e) {
      e.locate(stmt::write, file);
      throw;
    }
  }

  bool get_record(std::string& record) override {
    try {
      return get_text(record);
    } catch (run_error& e) {
      e.locate(stmt::read, file);
      throw;
    }
  }

  void put_text(std::string_view record, bool keep_line) {
    switch (dev) {
      case device::none:
        begin_write();
        put_bytes(reinterpret_cast<const unsigned char*>(record.data()), record.size());
        put_bytes(reinterpret_cast<const unsigned char*>("\r\n"), 2);
        return;
      case device::con:
      case device::user:
        detail::console_put_record(record, keep_line);
        return;
      case device::err:
        detail::put_controlled_record(own_flags, detail::console_target::err, record, keep_line);
        return;
      case device::nul:
        return;
      default:  // the printer and serial line names: this system sends them to standard output
        detail::put_controlled_record(console_flags(), detail::console_target::out, record, keep_line);
        return;
    }
  }

  void begin_statement() override {
    if (dev == device::con || dev == device::user) detail::console_begin_read();
  }
  void end_statement() override {
    if (dev == device::con || dev == device::user) detail::console_end_read();
  }

  bool get_text(std::string& record) {
    record.clear();
    if (dev == device::con || dev == device::user) return detail::console_read_line(record);
    if (at_end) return false;
    if (dev != device::none) {  // NUL and the serial line: nothing ever arrives
      at_end = true;
      return false;
    }
    if (writing) {  // a read after writing finishes the file and so meets its end
      finish();
      at_end = true;
      return false;
    }
    bool any = false;
    for (;;) {
      if (pos == fill && !refill()) {
        if (!any) return false;
        at_end = false;  // the last line without a line end is a record; its end comes next
        return true;
      }
      any = true;
      const unsigned char* p = buf.get() + pos;
      std::size_t n = fill - pos;
      std::size_t i = line_end(p, n);
      record.append(reinterpret_cast<const char*>(p), i);
      pos += i;
      if (i == n) continue;
      unsigned char ender = buf[pos++];
      if (ender == '\r') {  // CR LF is one line end, also across a buffer load
        if (pos == fill && !refill()) {
          at_end = false;
          return true;
        }
        if (buf[pos] == '\n') ++pos;
      }
      return true;
    }
  }

  std::string_view name() const override { return file; }
};

class console_sink final : public detail::record_sink {
 public:
  void put_record(std::string_view record, bool keep_line) override {
    detail::console_put_record(record, keep_line);
  }
  std::string_view name() const override { return "CON"; }
};

class console_source final : public detail::record_source {
 public:
  void begin_statement() override { detail::console_begin_read(); }
  bool get_record(std::string& record) override {
    record.clear();
    return detail::console_read_line(record);
  }
  void end_statement() override { detail::console_end_read(); }
  std::string_view name() const override { return "CON"; }
};

console_sink the_console_sink;
console_source the_console_source;
std::array<connection, max_connections> connections;
std::vector<std::string> arguments;
std::size_t next_argument = 0;

// The connections of the units 0 to 127, which the programs use, are found by their number
// without a search: a record loop alternates between its input and its output unit.
constexpr unit direct_units = 128;
std::array<connection*, direct_units> by_unit{};

bool is_direct(unit u) { return u >= 0 && u < direct_units; }

connection* find(unit u) {
  if (is_direct(u)) return by_unit[static_cast<std::size_t>(u)];
  for (auto& c : connections)
    if (c.used && c.u == u) return &c;
  return nullptr;
}

int used_count() {
  int n = 0;
  for (const auto& c : connections) n += c.used ? 1 : 0;
  return n;
}

[[noreturn]] void not_connected(unit u) {
  throw run_abort("Unit " + std::to_string(u) + " is not connected to a file");
}

// The connection of a unit (c, already looked up) for an unformatted transfer.
inline connection& unformatted_connection(connection* c, unit u, stmt kind) {
  if (c == nullptr) {
    if (is_console_unit(u)) throw run_error(err::wrong_form, kind, "CON");
    not_connected(u);
  }
  if (c->f != form::unformatted) throw run_error(err::wrong_form, kind, c->file);
  if (c->at_end) throw run_error(err::at_end, kind, c->file);
  return *c;
}

// Turns the outcome of an operation into its result: 0 done, -1 end of file (taken), a failure
// number (taken), or the failure located and thrown on to the run-time error report.
int outcome(int result, takes t, stmt kind, std::string_view file) {
  if (result == 0) return 0;
  if (result == -1) {
    if (takes_end(t)) return -1;
    throw run_error(err::end_of_file, kind, std::string(file));
  }
  if (takes_error(t)) return result;
  throw run_error(result, kind, std::string(file));
}

template <class Body>
inline int guarded(takes t, stmt kind, std::string_view file, Body body) {
  int result;
  try {
    result = body();
  } catch (run_error& e) {
    e.locate(kind, file);
    if (takes_error(t)) return e.number();
    throw;
  }
  if (result == 0) return 0;
  return outcome(result, t, kind, file);
}

// The blank-name rule: the next unused command-line argument, else the console dialogue.
std::string obtain_name(unit u) {
  for (;;) {
    if (next_argument < arguments.size()) {
      std::string_view a = arguments[next_argument++];
      a = trim_blanks(a.substr(0, 79));
      if (!a.empty()) return std::string(a);
      continue;
    }
    // An open line is ended first: the message always starts a line of its own.
    console_flags().continue_line = false;
    detail::console_put_record(" File name missing or blank - please enter file name", false);
    std::string prompt = " UNIT " + std::to_string(u) + "? ";
    detail::console_put_record(prompt, true);
    std::string line;
    detail::console_begin_read();
    bool got = detail::console_read_line(line);
    detail::console_end_read();
    if (!got) fail(err::end_of_file);
    std::string_view reply = trim_blanks(std::string_view(line).substr(0, 78));
    if (!reply.empty()) return std::string(reply);
  }
}

bool same_file(const connection& c, const std::string& name, device dev) {
  if (c.dev != device::none || dev != device::none) return c.dev == dev;
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return c.file == name;
  return st.st_dev == c.st_dev && st.st_ino == c.st_ino;
}

void release(connection& c) {
  if (is_direct(c.u) && by_unit[static_cast<std::size_t>(c.u)] == &c) by_unit[static_cast<std::size_t>(c.u)] = nullptr;
  if (c.fd >= 0) ::close(c.fd);
  c.fd = -1;
  c.used = false;
  c.buf.reset();
  c.file.clear();
}

// Closes a connection; the connection is gone even when the last write-out failed.
void close_connection(connection& c) {
  int failure = 0;
  try {
    c.finish();
  } catch (const run_error& e) {
    failure = e.number();
  }
  if (c.dev == device::err && c.own_flags.line_open) {
    flush_console();
    console().write_err("\r\n", 2);
  }
  if (c.fd >= 0 && ::close(c.fd) != 0 && failure == 0 && errno != EINTR) failure = write_failure(errno);
  c.fd = -1;
  std::string file = c.file;
  release(c);
  if (failure != 0) throw run_error(failure, stmt::close, file);
}

int open_connection(unit u, const std::string& name, form f, status s) {
  device dev = device_of(name);
  connection* old = find(u);
  if (old != nullptr && same_file(*old, name, dev)) {
    if (old->f != f) return err::reopen_other_form;
    return 0;
  }
  if (dev != device::none && f == form::unformatted) return err::device_unformatted;
  if (used_count() - (old != nullptr ? 1 : 0) >= max_connections) return err::too_many_files;
  if (name.find('\0') != std::string::npos) return err::file_not_found;

  int fd = -1;
  bool created = false;
  struct stat st {};
  if (dev == device::none) {
    fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      int e = errno;
      if (e == ENOENT) {
        if (s == status::existing) return err::file_not_found;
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
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      ::close(fd);
      return err::access_denied;
    }
    // The same file under another unit, whatever name reached it: a second connection would
    // cut off or overwrite what the first one reads.
    for (const auto& c : connections) {
      if (c.used && c.u != u && c.dev == device::none && c.st_dev == st.st_dev && c.st_ino == st.st_ino) {
        ::close(fd);
        return err::already_connected;
      }
    }
  }
  if (old != nullptr) {
    try {
      close_connection(*old);
    } catch (...) {
      if (fd >= 0) ::close(fd);
      throw;
    }
  }

  connection* c = nullptr;
  for (auto& slot : connections)
    if (!slot.used) { c = &slot; break; }
  c->used = true;
  c->u = u;
  if (is_direct(u)) by_unit[static_cast<std::size_t>(u)] = c;
  c->file = name;
  c->f = f;
  c->dev = dev;
  c->fd = fd;
  c->regular = fd >= 0 && S_ISREG(st.st_mode);
  c->st_dev = st.st_dev;
  c->st_ino = st.st_ino;
  c->pos = c->fill = 0;
  c->base = 0;
  c->mark_pending = f == form::unformatted;
  c->writing = created;
  c->at_end = false;
  c->own_flags = {};
  if (dev == device::none) {
    c->cap = buffer_size;
    c->buf = std::make_unique_for_overwrite<unsigned char[]>(c->cap);
  }
  return 0;
}

// Moves n bytes between a record's buffer and the program's pieces. The pieces of station
// records are names and single values of a few bytes, and long records come in full segments:
// both are copied by fixed-size moves that need no call.
inline void copy_bytes(unsigned char* dst, const unsigned char* src, std::size_t n) {
  if (n == segment_max) {
    std::memcpy(dst, src, segment_max);
  } else if (n > 32) {
    std::memcpy(dst, src, n);
  } else if (n >= 16) {  // two overlapping 16-byte moves
    unsigned char a[16], b[16];
    std::memcpy(a, src, 16);
    std::memcpy(b, src + n - 16, 16);
    std::memcpy(dst, a, 16);
    std::memcpy(dst + n - 16, b, 16);
  } else if (n >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + n - 8, 8);
    std::memcpy(dst, &a, 8);
    std::memcpy(dst + n - 8, &b, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, src, 4);
    std::memcpy(&b, src + n - 4, 4);
    std::memcpy(dst, &a, 4);
    std::memcpy(dst + n - 4, &b, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
  }
}

// The place in a record's list of pieces that the next record byte goes to or comes from.
class piece_cursor {
 public:
  explicit piece_cursor(std::span<const piece> pieces) : at_(pieces.data()), end_(pieces.data() + pieces.size()) {
    skip_empty();
  }

  bool done() const { return at_ == end_; }

  // The current piece's next byte and how many bytes it still takes (0 when the list is done).
  unsigned char* room(std::size_t& left) const {
    if (at_ == end_) {
      left = 0;
      return nullptr;
    }
    left = at_->len - off_;
    return static_cast<unsigned char*>(at_->data) + off_;
  }
  // After k bytes were put into the current piece directly (k no more than its room).
  void moved(std::size_t k) { step(k); }

  // Record bytes into the pieces in order; what goes beyond the list is dropped.
  void scatter(const unsigned char* src, std::size_t n) {
    while (n != 0 && at_ != end_) {
      const std::size_t k = std::min(n, at_->len - off_);
      copy_bytes(static_cast<unsigned char*>(at_->data) + off_, src, k);
      step(k);
      src += k;
      n -= k;
    }
  }

  // The next n bytes of the pieces (the caller never asks beyond their sum).
  void gather(unsigned char* dst, std::size_t n) {
    while (n != 0 && at_ != end_) {
      const std::size_t k = std::min(n, at_->len - off_);
      copy_bytes(dst, static_cast<const unsigned char*>(at_->data) + off_, k);
      step(k);
      dst += k;
      n -= k;
    }
  }

 private:
  void step(std::size_t k) {
    off_ += k;
    if (off_ == at_->len) {
      ++at_;
      off_ = 0;
      skip_empty();
    }
  }
  void skip_empty() {
    while (at_ != end_ && at_->len == 0) ++at_;
  }

  const piece* at_;
  const piece* end_;
  std::size_t off_ = 0;  // bytes of *at_ already moved
};

int read_record(connection& c, std::span<const piece> pieces) {
  if (c.writing) {
    c.finish();
    c.at_end = true;
    return -1;
  }
  unsigned char b;
  if (c.mark_pending) {
    c.mark_pending = false;
    if (!c.get_byte(b)) return -1;
    if (b != file_mark) return err::bad_mark;
  }
  piece_cursor to(pieces);
  for (;;) {
    // A whole segment in the buffer, both length bytes included: its data is moved and its
    // trailing byte checked in one step. This is the path of nearly every segment.
    const unsigned char* seg = c.buf.get() + c.pos;
    const std::size_t in_buffer = c.fill - c.pos;
    if (in_buffer >= segment_max + 2 && seg[0] == continued) {
      // A run of full segments into one long piece (the rows of a grid): whole segments are
      // copied one after the other, each framed by two bytes of 129.
      std::size_t left = 0;
      unsigned char* dst = to.room(left);
      const unsigned char* run = seg;
      const unsigned char* const last = seg + (in_buffer - (segment_max + 2));
      std::size_t got = 0;
      while (left - got >= segment_max && run <= last && run[0] == continued && run[segment_max + 1] == continued) {
        std::memcpy(dst + got, run + 1, segment_max);
        got += segment_max;
        run += segment_max + 2;
      }
      if (got != 0) {
        to.moved(got);
        c.pos += static_cast<std::size_t>(run - seg);
        continue;
      }
    }
    if (in_buffer != 0 && seg[0] <= continued) {
      const unsigned char lead = seg[0];
      const std::size_t n = lead == continued ? segment_max : lead;
      if (in_buffer >= n + 2) {
        to.scatter(seg + 1, n);
        c.pos += n + 2;
        if (seg[n + 1] != lead) return err::bad_mark;
        if (lead == continued) continue;
        break;
      }
    }
    // A segment that runs past the buffer's load, or an end mark or a foreign byte where a
    // segment should start.
    unsigned char lead;
    if (!c.get_byte(lead)) return -1;
    if (lead == end_mark) {
      c.at_end = true;
      return -1;
    }
    if (lead > end_mark) return err::bad_mark;
    std::size_t left = lead == continued ? segment_max : lead;
    while (left != 0) {
      if (c.pos == c.fill && !c.refill()) return -1;
      const std::size_t n = std::min(left, c.fill - c.pos);
      to.scatter(c.buf.get() + c.pos, n);
      c.pos += n;
      left -= n;
    }
    unsigned char trail;
    if (!c.get_byte(trail)) return -1;
    if (trail != lead) return err::bad_mark;
    if (lead != continued) break;
  }
  return to.done() ? 0 : err::short_record;
}

// Writes one record of `total` bytes (the sum of the pieces). Knowing the total, every leading
// length byte is final when it is written: the bytes are those that a provisional leading byte
// and its patch would give, and no byte is ever written twice.
void write_record(connection& c, std::span<const piece> pieces, std::size_t total) {
  c.begin_write();
  piece_cursor from(pieces);
  const std::size_t segments = total == 0 ? 1 : (total + segment_max - 1) / segment_max;
  std::size_t remaining = total;
  if (c.cap - c.pos >= total + 2 * segments) {
    // The whole record fits in the buffer: its segments are laid down in place.
    unsigned char* out = c.buf.get() + c.pos;
    c.pos += total + 2 * segments;
    for (; remaining > segment_max; remaining -= segment_max, out += segment_max + 2) {
      out[0] = continued;
      from.gather(out + 1, segment_max);
      out[segment_max + 1] = continued;
    }
    const auto count = static_cast<unsigned char>(remaining);
    out[0] = count;
    from.gather(out + 1, remaining);
    out[remaining + 1] = count;
    return;
  }
  for (;;) {
    const bool last = remaining <= segment_max;
    const std::size_t n = last ? remaining : segment_max;
    const auto lead = last ? static_cast<unsigned char>(n) : continued;
    c.put_byte(lead);
    for (std::size_t left = n; left != 0;) {
      if (c.pos == c.cap) c.flush_out();
      const std::size_t k = std::min(left, c.cap - c.pos);
      from.gather(c.buf.get() + c.pos, k);
      c.pos += k;
      left -= k;
    }
    c.put_byte(lead);
    if (last) return;
    remaining -= segment_max;
  }
}

// A record of one segment that lies wholly in the buffer of a connection that is reading, read
// into a list no longer than the record: the common record of station files. False leaves the
// connection where it was for the general read (the pieces may hold a part of the record).
inline bool read_short_record(connection& c, std::span<const piece> pieces) {
  if (c.f != form::unformatted || c.at_end || c.writing || c.mark_pending) return false;
  const unsigned char* seg = c.buf.get() + c.pos;
  const std::size_t in_buffer = c.fill - c.pos;
  if (in_buffer < 2) return false;
  const unsigned char lead = seg[0];
  if (lead > segment_max || in_buffer < std::size_t{lead} + 2u || seg[lead + 1] != lead) return false;
  const unsigned char* src = seg + 1;
  const unsigned char* const end = src + lead;
  for (const piece& p : pieces) {
    if (p.len > static_cast<std::size_t>(end - src)) return false;
    copy_bytes(static_cast<unsigned char*>(p.data), src, p.len);
    src += p.len;
  }
  c.pos += std::size_t{lead} + 2u;
  return true;
}

// The same for a write of a record of at most one segment that fits in the buffer. The pieces
// are counted as they are copied: the record is laid down only when they all fit and their
// sum is the caller's total (if given); otherwise nothing is written and the general write
// decides.
inline bool write_short_record(connection& c, std::span<const piece> pieces, std::size_t total) {
  if (c.f != form::unformatted || c.at_end || !c.writing || c.mark_pending || c.cap - c.pos < 2) return false;
  unsigned char* const out = c.buf.get() + c.pos;
  const std::size_t room = std::min(segment_max, c.cap - c.pos - 2);
  std::size_t n = 0;
  for (const piece& p : pieces) {
    if (p.len > room - n) return false;
    copy_bytes(out + 1 + n, static_cast<const unsigned char*>(p.data), p.len);
    n += p.len;
  }
  if (total != no_total && total != n) return false;
  out[0] = static_cast<unsigned char>(n);
  out[n + 1] = static_cast<unsigned char>(n);
  c.pos += n + 2;
  return true;
}

}  // namespace

namespace detail {
void set_connection_buffer_size(std::size_t bytes) { buffer_size = bytes == 0 ? connection_buffer_size : bytes; }
}  // namespace detail

int open_file(unit u, std::string_view name, form f, status s, takes t) {
  std::string file(trim_blanks(name));
  return guarded(t, stmt::open, file, [&] {
    if (file.empty()) file = obtain_name(u);
    return open_connection(u, file, f, s);
  });
}

int read_unformatted(unit u, std::span<const piece> pieces, takes t) {
  connection* c = find(u);
  if (c != nullptr && read_short_record(*c, pieces)) return 0;
  std::string_view file = c != nullptr ? std::string_view(c->file) : std::string_view("CON");
  return guarded(t, stmt::read, file,
                 [&] { return read_record(unformatted_connection(c, u, stmt::read), pieces); });
}

int write_unformatted(unit u, std::span<const piece> pieces, std::size_t total, takes t) {
  connection* c = find(u);
  if (c != nullptr && write_short_record(*c, pieces, total)) return 0;
  std::size_t sum = 0;
  for (const piece& p : pieces) sum += p.len;
  if (total != no_total && sum != total)
    throw std::logic_error("write_unformatted: total differs from the sum of the pieces");
  std::string_view file = c != nullptr ? std::string_view(c->file) : std::string_view("CON");
  return guarded(t, stmt::write, file, [&] {
    write_record(unformatted_connection(c, u, stmt::write), pieces, sum);
    return 0;
  });
}

int rewind_file(unit u, takes t) {
  connection* c = find(u);
  if (c == nullptr) {
    if (is_console_unit(u)) return outcome(err::rewind_console, t, stmt::rewind, "CON");
    return 0;
  }
  if (c->dev == device::con || c->dev == device::user) return outcome(err::rewind_console, t, stmt::rewind, c->file);
  return guarded(t, stmt::rewind, c->file, [&] {
    c->rewind();
    return 0;
  });
}

int close_file(unit u, takes t) {
  connection* c = find(u);
  if (c == nullptr) return 0;
  try {
    close_connection(*c);
  } catch (run_error& e) {
    if (takes_error(t)) return e.number();
    throw;
  }
  return 0;
}

void close_all() {
  try {
    close_all_checked();
  } catch (...) {
    // The end of a run that is already failing: the first failure has been reported.
  }
}

void close_all_checked() {
  std::optional<run_error> first;
  for (auto& c : connections) {
    if (!c.used) continue;
    try {
      close_connection(c);
    } catch (const run_error& e) {
      if (!first) first = e;
    } catch (...) {
    }
    if (c.used) release(c);  // whatever failed, the connection is gone
  }
  if (first) throw *first;
}

void set_arguments(int argc, char** argv) {
  arguments.clear();
  next_argument = 0;
  for (int i = 1; i < argc && argv != nullptr && argv[i] != nullptr; ++i) arguments.emplace_back(argv[i]);
}

namespace detail {

record_sink& text_sink(unit u) {
  connection* c = find(u);
  if (c == nullptr) {
    if (is_console_unit(u)) return the_console_sink;
    not_connected(u);
  }
  if (c->f != form::text) throw run_error(err::wrong_form, stmt::write, c->file);
  if (c->at_end) throw run_error(err::at_end, stmt::write, c->file);
  return *c;
}

record_source& text_source(unit u) {
  connection* c = find(u);
  if (c == nullptr) {
    if (is_console_unit(u)) return the_console_source;
    not_connected(u);
  }
  if (c->f != form::text) throw run_error(err::wrong_form, stmt::read, c->file);
  if (c->at_end) throw run_error(err::at_end, stmt::read, c->file);
  switch (c->dev) {
    case device::err:
    case device::prn:
    case device::lpt1:
      throw run_error(err::read_refused, stmt::read, c->file);
    default:
      return *c;
  }
}

std::string unit_name(unit u) {
  connection* c = find(u);
  return c != nullptr ? c->file : std::string("CON");
}

}  // namespace detail
}  // namespace recio
