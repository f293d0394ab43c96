// Formatted input: read statements under a compiled format, from a unit or a character variable.
#pragma once

#include <initializer_list>
#include <span>

#include "recio/files.h"
#include "recio/format.h"
#include "recio/items.h"
#include "recio/site.h"

namespace recio {

// One read statement: reads one or more records into the items. Returns 0, or -1 at the end of
// file when the caller takes it (the items read so far keep their new values); otherwise the
// end of file ends the run with 6501. Other failures end the run.
int read_formatted(unit u, const format& f, std::span<const item> items, takes t = takes::nothing);
int read_formatted(const internal_unit& v, const format& f, std::span<const item> items,
                   takes t = takes::nothing);

// The same at a statement site of a loop: the site's format, with the plan the site keeps.
int read_formatted(unit u, statement_site& site, std::span<const item> items, takes t = takes::nothing);

inline int read_formatted(unit u, const format& f, std::initializer_list<item> items, takes t = takes::nothing) {
  return read_formatted(u, f, std::span<const item>(items.begin(), items.size()), t);
}
inline int read_formatted(const internal_unit& v, const format& f, std::initializer_list<item> items,
                          takes t = takes::nothing) {
  return read_formatted(v, f, std::span<const item>(items.begin(), items.size()), t);
}

namespace detail {
class record_source;
struct text_buffers;
// One read statement from a source of the caller's, with scratch text of the caller's: it
// touches nothing of the run, so threads with sources and buffers of their own read at once.
int read_formatted(record_source& source, text_buffers& text, const format& f, std::span<const item> items,
                   takes t, statement_site* site = nullptr);
}  // namespace detail

}  // namespace recio
