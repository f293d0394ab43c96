// Formatted output: write statements under a compiled format, to a unit or a character variable.
#pragma once

#include <initializer_list>
#include <span>

#include "recio/format.h"
#include "recio/items.h"
#include "recio/site.h"

namespace recio {

// One write statement: writes one or more records. Ends the run with a run-time error
// (run_error) on a failure; a field that does not fit is asterisks, not a failure.
void write_formatted(unit u, const format& f, std::span<const item> items);
// The same at a statement site of a loop: the site's format, with the plan the site keeps.
void write_formatted(unit u, statement_site& site, std::span<const item> items);
// An internal write: each element of the variable takes one record, blank filled (6600 when a
// record is longer than its variable).
void write_formatted(const internal_unit& v, const format& f, std::span<const item> items);

inline void write_formatted(unit u, const format& f, std::initializer_list<item> items) {
  write_formatted(u, f, std::span<const item>(items.begin(), items.size()));
}
inline void write_formatted(const internal_unit& v, const format& f, std::initializer_list<item> items) {
  write_formatted(v, f, std::span<const item>(items.begin(), items.size()));
}

namespace detail {
class record_sink;
struct text_buffers;
// One write statement to a sink of the caller's, with scratch text of the caller's: it touches
// nothing of the run, so threads with sinks and buffers of their own write at once.
void write_formatted(record_sink& sink, text_buffers& text, const format& f, std::span<const item> items);
// The records of one statement, without locating its failures (write_formatted's body).
void write_records(record_sink& sink, text_buffers& text, const format& f, std::span<const item> items,
                   statement_site* site = nullptr);
}  // namespace detail

}  // namespace recio
