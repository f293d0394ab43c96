// Connections: units bound to named files (text or unformatted record files) or devices, and the
// operations on them. The unformatted layout is recio/framing.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "recio/items.h"
#include "recio/piece.h"

namespace recio {

enum class form : std::uint8_t { text, unformatted };
enum class status : std::uint8_t { existing, existing_or_new };

// Which outcomes the caller takes itself instead of ending the run. With `end` (or `error`) an
// end of file returns -1; with `error` any other failure returns its number. Everything not
// taken ends the run with the run-time error report.
enum class takes : std::uint8_t { nothing = 0, end = 1, error = 2, end_and_error = 3 };
constexpr bool takes_end(takes t) { return t != takes::nothing; }
constexpr bool takes_error(takes t) { return (static_cast<unsigned>(t) & 2u) != 0; }

// The size of a connection's buffer: every transfer to and from the file moves whole buffers.
inline constexpr std::size_t connection_buffer_size = 65536;

// At most this many files are connected at one time (the console is not one of them).
inline constexpr int max_connections = 20;

// Results: 0 done; -1 end of file (taken); a failure number (taken); otherwise throws run_error.
int open_file(unit u, std::string_view name, form f, status s, takes t = takes::nothing);
int read_unformatted(unit u, std::span<const piece> pieces, takes t = takes::nothing);
int write_unformatted(unit u, std::span<const const_piece> pieces, std::size_t total = no_total,
                      takes t = takes::nothing);
int write_unformatted(unit u, std::span<const piece> pieces, std::size_t total = no_total,
                      takes t = takes::nothing);
int rewind_file(unit u, takes t = takes::nothing);
int close_file(unit u, takes t = takes::nothing);
// Closes every connection as close_file does. Never throws: a failure to write out a buffer
// is reported by the first failing close and the rest are still closed (see run.h).
void close_all();
// Closes every connection as close_all does, then throws the first failure met (located as a
// CLOSE), so that a buffer that could not be written out at the end of a run is not a normal end.
void close_all_checked();

inline int read_unformatted(unit u, std::initializer_list<piece> pieces, takes t = takes::nothing) {
  return read_unformatted(u, std::span<const piece>(pieces.begin(), pieces.size()), t);
}
inline int write_unformatted(unit u, std::initializer_list<const_piece> pieces, std::size_t total = no_total,
                             takes t = takes::nothing) {
  return write_unformatted(u, std::span<const const_piece>(pieces.begin(), pieces.size()), total, t);
}

// The program's command-line arguments, which blank-name opens take one after the other.
void set_arguments(int argc, char** argv);

namespace detail {

// A text destination: receives whole records (the characters without a line end).
class record_sink {
 public:
  virtual ~record_sink() = default;
  // keep_line: the statement's final scan met a keep-line item (only the console uses it).
  virtual void put_record(std::string_view record, bool keep_line) = 0;
  virtual std::string_view name() const = 0;  // the file name for reports, "CON" for the console
};

// A text origin: gives whole records (the characters before the line end).
class record_source {
 public:
  virtual ~record_source() = default;
  virtual void begin_statement() {}
  // The next record; false at the end of the file (the connection is then at end).
  virtual bool get_record(std::string& record) = 0;
  virtual void end_statement() {}
  virtual std::string_view name() const = 0;
};

// The text side of a unit: its text connection, a device, or the console (units 5, 6, 0,
// star while nothing is connected under them). Throws run_error 6204 for an unformatted
// connection and 6405 for a connection at end.
record_sink& text_sink(unit u);
record_source& text_source(unit u);

// The name of a unit's connection for a report: its file name, or "CON".
std::string unit_name(unit u);

}  // namespace detail
}  // namespace recio
