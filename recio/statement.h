// The frames of read and write statements on text: where their records come from or go, how
// the end of the records is taken, and how every failure is located at the statement (its kind
// and the name of its file) on the way out.
#pragma once

#include <string>
#include <string_view>

#include "recio/errors.h"
#include "recio/files.h"

namespace recio::detail {

// Thrown inside a read statement when a new record is needed and the source has no more.
struct end_of_input {};

// Runs the body of one read statement from the records named `name`: the end of the records
// becomes -1 when the caller takes it, else the run-time error 6501; every failure is located
// at the statement.
template <class Body>
int run_read_statement(std::string_view name, takes t, Body&& body) {
  try {
    body();
  } catch (const end_of_input&) {
    if (takes_end(t)) return -1;
    throw run_error(err::end_of_file, stmt::read, std::string(name));
  } catch (run_error& e) {
    e.locate(stmt::read, name);
    throw;
  }
  return 0;
}

// The text source or sink of a unit, get(u); a failure to get it (no text connection, a
// connection at its end) is located at the statement with the unit's name.
template <class Get>
auto& text_side(stmt kind, unit u, Get get) {
  try {
    return get(u);
  } catch (run_error& e) {
    e.locate(kind, unit_name(u));
    throw;
  }
}

// One read statement on the text source of a unit: body(source) reads its records. The source
// sees the start and the end of every statement, also of one that fails, so that the
// console's line state stays right.
template <class Body>
int read_statement(unit u, takes t, Body&& body) {
  record_source& source = text_side(stmt::read, u, text_source);
  struct scope {
    record_source& s;
    explicit scope(record_source& src) : s(src) { s.begin_statement(); }
    ~scope() {
      try {
        s.end_statement();
      } catch (...) {
      }
    }
    scope(const scope&) = delete;
    scope& operator=(const scope&) = delete;
  } in_statement(source);
  return run_read_statement(source.name(), t, [&] { body(source); });
}

// Runs the body of one write statement to the records named `name`; every failure is located
// at the statement.
template <class Body>
void run_write_statement(std::string_view name, Body&& body) {
  try {
    body();
  } catch (run_error& e) {
    e.locate(stmt::write, name);
    throw;
  }
}

// One write statement on the text sink of a unit: body(sink) writes its records.
template <class Body>
void write_statement(unit u, Body&& body) {
  record_sink& sink = text_side(stmt::write, u, text_sink);
  run_write_statement(sink.name(), [&] { body(sink); });
}

}  // namespace recio::detail
