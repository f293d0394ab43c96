// The file operations on units: open, record reads and writes, rewind, close, and the text side
// of a unit. Connections and their files are recio/connections.h's, the bytes of unformatted
// records recio/framing.h's, the console units recio/console_units.h's and the blank-name rule
// recio/blank_name.h's.
#include "recio/files.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "recio/blank_name.h"
#include "recio/connections.h"
#include "recio/console.h"
#include "recio/console_units.h"
#include "recio/devices.h"
#include "recio/errors.h"
#include "recio/files_internal.h"
#include "recio/framing.h"
#include "recio/run_state.h"

namespace recio {
namespace {

using detail::connection;
using detail::device;
using detail::device_of;
using detail::is_console_unit;
using detail::trim_blanks;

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

bool same_file(const connection& c, const std::string& name, device dev) {
  if (c.dev != device::none || dev != device::none) return c.dev == dev;
  detail::file_identity id;
  if (!detail::identity_of(name, id)) return c.file == name;
  return id == c.sys.identity();
}

// Closes a connection; the connection is gone even when the last write-out failed.
void close_connection(connection& c) {
  int failure = 0;
  place why;  // the system's reason of a failed write-out
  try {
    c.finish();
  } catch (const run_error& e) {
    failure = e.number();
    why = e.where();
  }
  if (c.dev == device::err && c.own_flags.line_open) {
    flush_console();
    console().write_err("\r\n", 2);
  }
  const int closing = c.sys.close();
  if (failure == 0) failure = closing;
  std::string file = c.file;
  connections().release(c);
  if (failure == 0) return;
  run_error e(failure, stmt::close, file);
  e.at(std::move(why));
  throw e;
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
    if (const int failure = sys.open(name, s == status::existing_or_new, created, detail::run().settings.buffer_size); failure != 0)
      throw run_error(failure, sys.refusal());  // with the system's reason
    // The same file under another unit, whatever name reached it: a second connection would
    // cut off or overwrite what the first one reads.
    if (connections().held_elsewhere(sys.identity(), u) || detail::is_console_file(sys.identity()))
      return err::already_connected;
    // Another run's file: refused before this run reads or changes a byte of it. A file opened
    // to be written or created is locked for writing at once, any other for reading.
    if (const int failure = sys.lock(s == status::existing_or_new); failure != 0)
      throw run_error(failure, sys.refusal());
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
  c->records = 0;
  c->own_flags = {};
  return 0;
}

// The place of the unformatted record being read, for a report.
place record_place(const connection& c) {
  place p;
  p.what = place::kind::record;
  p.file = c.file;
  p.record = c.records;
  p.offset = c.record_start;
  return p;
}

// One record read through a connection that is reading or at its start. A damaged or short
// record fails with its place.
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
      c.records = 1;
      c.record_start = 0;
      return -1;
    }
    if (mark != framing::read_status::ok) {
      c.records = 0;  // the file mark, in front of the first record
      c.record_start = 0;
      throw run_error(err::bad_mark, record_place(c));
    }
  }
  c.record_start = c.sys.position();
  ++c.records;
  switch (framing::read_record(c.sys, pieces).what) {
    case framing::read_status::ok:
      return 0;
    case framing::read_status::end:
    case framing::read_status::truncated:
      c.at_end = true;  // the end mark or the physical end: both the end of the file
      return -1;
    case framing::read_status::short_record:
      throw run_error(err::short_record, record_place(c));
    default:
      throw run_error(err::bad_mark, record_place(c));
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
  if (!framing::read_short_record(c.sys, pieces)) return false;
  ++c.records;
  return true;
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
void set_connection_buffer_size(std::size_t bytes) { run().settings.buffer_size = bytes == 0 ? connection_buffer_size : bytes; }
}  // namespace detail

io_result open_file(unit u, std::string_view name, form f, status s, takes t) {
  std::string file(trim_blanks(name));
  if (file.empty()) {
    // The name comes from the arguments or the console; a failure there has no name yet.
    const int got = guarded(t, stmt::open, "", [&] {
      file = detail::obtain_name(u);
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
  return io_result(guarded(t, stmt::read, file, [&] {
    connection& from = unformatted_connection(c, u, stmt::read);
    const int r = read_record(from, pieces);
    // The end of the file where a record was wanted: the place says which record it was.
    if (r == -1 && !takes_end(t)) {
      place p = record_place(from);
      p.text = "the file ends before that record is whole";
      throw run_error(err::end_of_file, std::move(p));
    }
    return r;
  }));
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
  std::optional<std::size_t> length;
  if (!c->sys.measure_next_record(most, length)) throw run_error(err::read_refused, stmt::read, c->file);
  return length;
}

bool is_device(unit u) {
  const connection* c = find(u);
  return c == nullptr || c->dev != device::none;
}

namespace detail {

record_sink& text_sink(unit u) {
  connection* c = find(u);
  if (c == nullptr) {
    if (is_console_unit(u)) return run().console_out;
    not_connected(u);
  }
  if (c->f != form::text) throw run_error(err::wrong_form, stmt::write, c->file);
  if (c->at_end) throw run_error(err::at_end, stmt::write, c->file);
  return *c;
}

record_source& text_source(unit u) {
  connection* c = find(u);
  if (c == nullptr) {
    if (is_console_unit(u)) return run().console_in_unit;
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
