// Connections: their file states, their text records, and the table of them.
#include "recio/connections.h"

#include "recio/errors.h"
#include "recio/framing.h"

namespace recio::detail {

void connection::begin_write() {
  if (at_end) fail(err::at_end);
  if (!writing) {
    sys.start_writing();
    writing = true;
  }
  if (mark_pending) {
    framing::write_file_mark(sys);
    mark_pending = false;
  }
}

void connection::finish() {
  if (!writing) return;
  try {
    if (f == form::unformatted) {
      if (mark_pending) framing::write_file_mark(sys);
      mark_pending = false;
      framing::write_end_mark(sys);
    }
    sys.flush();
  } catch (...) {
    sys.drop_buffer();
    mark_pending = false;
    writing = false;
    throw;
  }
  writing = false;
}

void connection::rewind() {
  at_end = false;
  records = 0;
  if (dev != device::none) return;
  finish();
  mark_pending = f == form::unformatted;
  sys.seek_start();
}

void connection::put_record(std::string_view record, bool keep_line) {
  try {
    put_text(record, keep_line);
  } catch (run_error& e) {
    e.locate(stmt::write, file);
    throw;
  }
}

bool connection::get_record(std::string& record) {
  try {
    if (!get_text(record)) return false;
    ++records;
    return true;
  } catch (run_error& e) {
    e.locate(stmt::read, file);
    throw;
  }
}

bool connection::get_record_view(std::string& buffer, std::string_view& record) {
  // A line of a file that lies whole in the buffer is taken where it is, without a copy.
  if (dev == device::none && !at_end && !writing && lines.next_in_buffer(sys, record)) {
    ++records;
    return true;
  }
  if (!get_record(buffer)) return false;
  record = buffer;
  return true;
}

void connection::put_text(std::string_view record, bool keep_line) {
  switch (dev) {
    case device::none:
      begin_write();
      sys.put_line(reinterpret_cast<const unsigned char*>(record.data()), record.size());
      return;
    case device::con:
    case device::user:
      console_put_record(record, keep_line);
      return;
    case device::err:
      put_controlled_record(own_flags, console_target::err, record, keep_line);
      return;
    case device::nul:
      return;
    default:  // the printer and serial line names: this system sends them to standard output
      put_controlled_record(console_flags(), console_target::out, record, keep_line);
      return;
  }
}

void connection::begin_statement() {
  if (dev == device::con || dev == device::user) console_begin_read();
}

void connection::end_statement() {
  if (dev == device::con || dev == device::user) console_end_read();
}

bool connection::get_text(std::string& record) {
  record.clear();
  if (dev == device::con || dev == device::user) return console_read_line(record);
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
  // The last line without a line end is a record; the end of the file comes next.
  if (lines.next(sys, record, file).got) return true;
  at_end = true;
  return false;
}

int connection_table::used_count() const {
  int n = 0;
  for (const auto& c : slots_) n += c.used ? 1 : 0;
  return n;
}

connection* connection_table::take(unit u) {
  for (auto& c : slots_) {
    if (c.used) continue;
    c.used = true;
    c.u = u;
    if (is_direct(u)) by_unit_[static_cast<std::size_t>(u)] = &c;
    return &c;
  }
  return nullptr;
}

void connection_table::release(connection& c) {
  if (is_direct(c.u) && by_unit_[static_cast<std::size_t>(c.u)] == &c) by_unit_[static_cast<std::size_t>(c.u)] = nullptr;
  c.sys.release();
  c.used = false;
  c.file.clear();
}

bool connection_table::held_elsewhere(const file_identity& id, unit u) const {
  for (const auto& c : slots_)
    if (c.used && c.u != u && c.dev == device::none && c.sys.identity() == id) return true;
  return false;
}

}  // namespace recio::detail
