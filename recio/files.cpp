// The file operations on units: open, record reads and writes, rewind, close; the console
// units; the blank-name rule. Connections and their files are recio/connections.h's, the
// bytes of unformatted records recio/framing.h's.
#include "recio/files.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "recio/connections.h"
#include "recio/console.h"
#include "recio/devices.h"
#include "recio/errors.h"
#include "recio/files_internal.h"
#include "recio/framing.h"
#include "recio/name_answer.h"
#include "recio/run.h"
#include "recio/run_state.h"

namespace recio {
namespace {

using detail::connection;
using detail::device;
using detail::device_of;
using detail::trim_blanks;

std::size_t buffer_size = connection_buffer_size;

bool is_console_unit(unit u) { return u == 5 || u == 6 || u == 0 || u == star; }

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
detail::connection_table& connections() { return detail::run().connections; }

connection* find(unit u) { return connections().find(u); }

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

// The longest name that an argument and an answer to the blank-name question may give.
constexpr std::size_t argument_name_room = 79;
constexpr std::size_t answer_name_room = 78;

// A name that does not fit its room is refused, not cut to a name nobody gave: the message on a
// line of its own, then the stop with status 2, before anything is opened.
std::string_view fitting_name(std::string_view name, std::size_t room) {
  name = trim_blanks(name);
  if (name.size() <= room) return name;
  console_flags().continue_line = false;
  detail::console_put_record(name_too_long(room, name), false);
  stop_run(std::nullopt, 2);
}

// The blank-name rule: the next unused command-line argument, else the console dialogue.
std::string obtain_name(unit u) {
  for (;;) {
    detail::run_state& r = detail::run();
    if (r.next_argument < r.arguments.size()) {
      const std::string_view a = fitting_name(r.arguments[r.next_argument++], argument_name_room);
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
    const std::string_view reply = fitting_name(line, answer_name_room);
    if (!reply.empty()) return std::string(reply);
  }
}

bool same_file(const connection& c, const std::string& name, device dev) {
  if (c.dev != device::none || dev != device::none) return c.dev == dev;
  detail::file_identity id;
  if (!detail::identity_of(name, id)) return c.file == name;
  return id == c.sys.identity();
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
  const int closing = c.sys.close();
  if (failure == 0) failure = closing;
  std::string file = c.file;
  connections().release(c);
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
  if (connections().used_count() - (old != nullptr ? 1 : 0) >= max_connections) return err::too_many_files;
  if (name.find('\0') != std::string::npos) return err::file_not_found;

  detail::system_file sys;
  bool created = false;
  if (dev == device::none) {
    if (const int failure = sys.open(name, s == status::existing_or_new, created, buffer_size); failure != 0)
      return failure;
    // The same file under another unit, whatever name reached it: a second connection would
    // cut off or overwrite what the first one reads.
    if (connections().held_elsewhere(sys.identity(), u) || detail::is_console_file(sys.identity()))
      return err::already_connected;
  }
  if (old != nullptr) close_connection(*old);

  connection* c = connections().take(u);
  c->file = name;
  c->f = f;
  c->dev = dev;
  c->sys = std::move(sys);
  c->mark_pending = f == form::unformatted;
  c->writing = created;
  c->at_end = false;
  c->own_flags = {};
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
    const framing::read_status mark = framing::read_file_mark(c.sys);
    if (mark == framing::read_status::end) {
      c.at_end = true;
      return -1;
    }
    if (mark != framing::read_status::ok) return err::bad_mark;
  }
  switch (framing::read_record(c.sys, pieces).what) {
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
  framing::write_record(c.sys, pieces, total);
}

// The fast paths of the record transfers, for a connection that is past its file mark and in
// the direction of the transfer already.
inline bool read_short_record(connection& c, std::span<const piece> pieces) {
  if (c.f != form::unformatted || c.at_end || c.writing || c.mark_pending) return false;
  return framing::read_short_record(c.sys, pieces);
}

template <class P>
inline bool write_short_record(connection& c, std::span<const P> pieces, std::size_t total) {
  if (c.f != form::unformatted || c.at_end || !c.writing || c.mark_pending) return false;
  return framing::write_short_record(c.sys, pieces, total);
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

io_result open_file(unit u, std::string_view name, form f, status s, takes t) {
  std::string file(trim_blanks(name));
  if (file.empty()) {
    // The name comes from the arguments or the console; a failure there has no name yet.
    const int got = guarded(t, stmt::open, "", [&] {
      file = obtain_name(u);
      return 0;
    });
    if (got != 0) return io_result(got);
  }
  return io_result(guarded(t, stmt::open, file, [&] { return open_connection(u, file, f, s); }));
}

io_result read_unformatted(unit u, std::span<const piece> pieces, takes t) {
  connection* c = find(u);
  if (c != nullptr && read_short_record(*c, pieces)) return io_result();
  std::string_view file = c != nullptr ? std::string_view(c->file) : std::string_view("CON");
  return io_result(guarded(t, stmt::read, file,
                           [&] { return read_record(unformatted_connection(c, u, stmt::read), pieces); }));
}

io_result write_unformatted(unit u, std::span<const const_piece> pieces, std::size_t total, takes t) {
  return io_result(write_pieces(u, pieces, total, t));
}

io_result write_unformatted(unit u, std::span<const piece> pieces, std::size_t total, takes t) {
  return io_result(write_pieces(u, pieces, total, t));
}

io_result rewind_file(unit u, takes t) {
  connection* c = find(u);
  if (c == nullptr) {
    if (is_console_unit(u)) return io_result(outcome(err::rewind_console, t, stmt::rewind, "CON"));
    return io_result();
  }
  if (c->dev == device::con || c->dev == device::user)
    return io_result(outcome(err::rewind_console, t, stmt::rewind, c->file));
  return io_result(guarded(t, stmt::rewind, c->file, [&] {
    c->rewind();
    return 0;
  }));
}

io_result close_file(unit u, takes t) {
  connection* c = find(u);
  if (c == nullptr) return io_result();
  try {
    close_connection(*c);
  } catch (run_error& e) {
    if (takes_error(t)) return io_result(e.number());
    throw;
  }
  return io_result();
}

// Without takes: every outcome but done ends the run, so there is nothing to return.
void open_file(unit u, std::string_view name, form f, status s) {
  static_cast<void>(open_file(u, name, f, s, takes::nothing));
}
void read_unformatted(unit u, std::span<const piece> pieces) {
  static_cast<void>(read_unformatted(u, pieces, takes::nothing));
}
void write_unformatted(unit u, std::span<const const_piece> pieces, std::size_t total) {
  static_cast<void>(write_unformatted(u, pieces, total, takes::nothing));
}
void write_unformatted(unit u, std::span<const piece> pieces, std::size_t total) {
  static_cast<void>(write_unformatted(u, pieces, total, takes::nothing));
}
void rewind_file(unit u) { static_cast<void>(rewind_file(u, takes::nothing)); }
void close_file(unit u) { static_cast<void>(close_file(u, takes::nothing)); }

void close_all() {
  try {
    close_all_checked();
  } catch (...) {
    // The end of a run that is already failing: the first failure has been reported.
  }
}

void close_all_checked() {
  std::optional<run_error> first;
  for (auto& c : connections()) {
    if (!c.used) continue;
    try {
      close_connection(c);
    } catch (const run_error& e) {
      if (!first) first = e;
    } catch (...) {
    }
    if (c.used) connections().release(c);  // whatever failed, the connection is gone
  }
  if (first) throw *first;
}

std::string unit_name(unit u) {
  connection* c = find(u);
  return c != nullptr ? c->file : std::string("CON");
}

std::optional<std::uint64_t> file_size(unit u) {
  connection* c = find(u);
  if (c == nullptr || c->dev != device::none) return std::nullopt;
  return c->sys.size();
}

std::optional<std::uint64_t> next_record_length(unit u, std::uint64_t enough) {
  connection* c = find(u);
  if (c == nullptr || c->dev != device::none || c->f != form::unformatted || c->at_end || c->writing ||
      c->mark_pending)
    return std::nullopt;
  const std::size_t most = enough > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(enough);
  // First within what the buffer holds, which any file can give again.
  struct loaded final : framing::stream {
    bool refill() override { return false; }
    void flush() override {}
  } view;
  view.data = c->sys.data;
  view.pos = c->sys.pos;
  view.fill = c->sys.fill;
  const framing::read_result in_buffer = framing::measure_record(view, most);
  if (in_buffer.what != framing::read_status::truncated && in_buffer.what != framing::read_status::end)
    return in_buffer.length;
  if (!c->sys.seekable()) return std::nullopt;
  const std::int64_t here = c->sys.position();
  const framing::read_result r = framing::measure_record(c->sys, most);
  if (!c->sys.go_back(here)) throw run_error(err::read_refused, stmt::read, c->file);
  return r.length;
}

void set_arguments(int argc, char** argv) {
  detail::run_state& r = detail::run();
  r.arguments.clear();
  r.next_argument = 0;
  for (int i = 1; i < argc && argv != nullptr && argv[i] != nullptr; ++i) r.arguments.emplace_back(argv[i]);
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


}  // namespace detail
}  // namespace recio
