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
#include "recio/framing.h"

namespace recio {
namespace {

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

struct connection final : framing::stream, detail::record_sink, detail::record_source {
  bool used = false;
  unit u = 0;
  std::string file;  // the name as opened, for reports
  form f = form::text;
  device dev = device::none;
  int fd = -1;
  bool regular = false;
  dev_t st_dev = 0;
  ino_t st_ino = 0;

  std::unique_ptr<unsigned char[]> buf;  // the storage of the stream's data
  off_t base = 0;

  bool mark_pending = false;
  bool writing = false;
  bool at_end = false;
  console_state own_flags;  // the line state of a device with a screen of its own (ERR)

  // ---- the system file

  void flush() override {
    std::size_t done = 0;
    while (done < pos) {
      ssize_t n = ::write(fd, data + done, pos - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // What did go out is not sent again by a later write-out.
        int failure = n < 0 ? write_failure(errno) : err::disk_full;
        std::memmove(data, data + done, pos - done);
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
  bool refill() override {
    base += static_cast<off_t>(fill);
    pos = fill = 0;
    for (;;) {
      ssize_t n = ::read(fd, data, cap);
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

  void put_bytes(const unsigned char* p, std::size_t n) {
    while (n != 0) {
      if (pos == cap) flush();
      std::size_t k = std::min(n, cap - pos);
      std::memcpy(data + pos, p, k);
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
      framing::write_file_mark(*this);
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
        if (mark_pending) framing::write_file_mark(*this);
        mark_pending = false;
        framing::write_end_mark(*this);
      }
      flush();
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
      const unsigned char* p = data + pos;
      std::size_t n = fill - pos;
      std::size_t i = line_end(p, n);
      record.append(reinterpret_cast<const char*>(p), i);
      pos += i;
      if (i == n) continue;
      unsigned char ender = data[pos++];
      if (ender == '\r') {  // CR LF is one line end, also across a buffer load
        if (pos == fill && !refill()) {
          at_end = false;
          return true;
        }
        if (data[pos] == '\n') ++pos;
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
  c.data = nullptr;
  c.cap = c.pos = c.fill = 0;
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
    c->data = c->buf.get();
  }
  return 0;
}

// One record read through a connection that is reading or at its start.
int read_record(connection& c, std::span<const piece> pieces) {
  if (c.writing) {
    c.finish();
    c.at_end = true;
    return -1;
  }
  if (c.mark_pending) {
    c.mark_pending = false;
    const framing::read_status mark = framing::read_file_mark(c);
    if (mark == framing::read_status::end) return -1;
    if (mark != framing::read_status::ok) return err::bad_mark;
  }
  switch (framing::read_record(c, pieces).what) {
    case framing::read_status::ok:
      return 0;
    case framing::read_status::end:
    case framing::read_status::truncated:
      c.at_end = true;  // the end mark or the physical end: both the end of the file
      return -1;
    case framing::read_status::short_record:
      return err::short_record;
    default:
      return err::bad_mark;
  }
}

template <class P>
void write_record(connection& c, std::span<const P> pieces, std::size_t total) {
  c.begin_write();
  framing::write_record(c, pieces, total);
}

// The fast paths of the record transfers, for a connection that is past its file mark and in
// the direction of the transfer already.
inline bool read_short_record(connection& c, std::span<const piece> pieces) {
  if (c.f != form::unformatted || c.at_end || c.writing || c.mark_pending) return false;
  return framing::read_short_record(c, pieces);
}

template <class P>
inline bool write_short_record(connection& c, std::span<const P> pieces, std::size_t total) {
  if (c.f != form::unformatted || c.at_end || !c.writing || c.mark_pending) return false;
  return framing::write_short_record(c, pieces, total);
}

// A record write from pieces or const pieces (P).
template <class P>
int write_pieces(unit u, std::span<const P> pieces, std::size_t total, takes t) {
  connection* c = find(u);
  if (c != nullptr && write_short_record(*c, pieces, total)) return 0;
  std::size_t sum = 0;
  for (const P& p : pieces) sum += p.len;
  if (total != no_total && sum != total)
    throw std::logic_error("write_unformatted: total differs from the sum of the pieces");
  std::string_view file = c != nullptr ? std::string_view(c->file) : std::string_view("CON");
  return guarded(t, stmt::write, file, [&] {
    write_record(unformatted_connection(c, u, stmt::write), pieces, sum);
    return 0;
  });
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

int write_unformatted(unit u, std::span<const const_piece> pieces, std::size_t total, takes t) {
  return write_pieces(u, pieces, total, t);
}

int write_unformatted(unit u, std::span<const piece> pieces, std::size_t total, takes t) {
  return write_pieces(u, pieces, total, t);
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
