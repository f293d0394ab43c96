// List-directed records: reading values without a format, writing values without a format.
#pragma once

#include <initializer_list>
#include <span>

#include "recio/files.h"
#include "recio/items.h"

namespace recio {

// Reads values into the items (separators, null values, r*value, slash). Returns 0, or -1 at the
// end of file when the caller takes it; otherwise the end of file ends the run with 6501.
int read_list(unit u, std::span<const item> items, takes t = takes::nothing);
// Writes the items in the list-directed layout: one or more records, each beginning with a blank.
void write_list(unit u, std::span<const item> items);

inline int read_list(unit u, std::initializer_list<item> items, takes t = takes::nothing) {
  return read_list(u, std::span<const item>(items.begin(), items.size()), t);
}
inline void write_list(unit u, std::initializer_list<item> items) {
  write_list(u, std::span<const item>(items.begin(), items.size()));
}

}  // namespace recio
