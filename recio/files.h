// Connections: units bound to named files (text or unformatted record files) or devices, and the
// operations on them. The unformatted layout is recio/framing.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "recio/items.h"
#include "recio/piece.h"

namespace recio {

enum class form : std::uint8_t { text, unformatted };
enum class status : std::uint8_t { existing, existing_or_new };

// Which outcomes the caller takes itself instead of ending the run, as flags: `end` takes the
// end of file, `error` every other failure. Naming an error branch takes the end of file as
// well, as an end branch would. Everything not taken ends the run with the run-time error
// report.
enum class takes : std::uint8_t { nothing = 0, end = 1, error = 2, end_and_error = 3 };
constexpr takes operator|(takes a, takes b) {
  return static_cast<takes>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool has(takes t, takes flag) { return (static_cast<unsigned>(t) & static_cast<unsigned>(flag)) != 0; }
// Whether the end of file comes back to the caller: with an end branch or an error branch.
constexpr bool takes_end(takes t) { return has(t, takes::end) || has(t, takes::error); }
// Whether any other failure comes back to the caller: only with an error branch.
constexpr bool takes_error(takes t) { return has(t, takes::error); }

// The outcome of an operation that takes some of its outcomes itself: done, the end of file,
// or a failure number. It converts to the classic code: 0 done, -1 end of file, else the number.
class [[nodiscard]] io_result {
 public:
  constexpr io_result() = default;
  constexpr explicit io_result(int code) : code_(code) {}
  constexpr bool done() const { return code_ == 0; }
  constexpr bool end_of_file() const { return code_ == -1; }
  // The failure number; 0 when the operation was done or met the end of file.
  constexpr int failure() const { return code_ > 0 ? code_ : 0; }
  constexpr operator int() const { return code_; }  // NOLINT: the classic code, for comparisons

 private:
  int code_ = 0;
};

// The size of a connection's buffer: every transfer to and from the file moves whole buffers.
inline constexpr std::size_t connection_buffer_size = 65536;

// At most this many files are connected at one time (the console is not one of them).
inline constexpr int max_connections = 20;

// The operations on units. Without `takes`, every failure and the end of file end the run (a
// run_error thrown to run_program); with it, the outcomes taken come back as an io_result.
void open_file(unit u, std::string_view name, form f, status s);
io_result open_file(unit u, std::string_view name, form f, status s, takes t);
void read_unformatted(unit u, std::span<const piece> pieces);
io_result read_unformatted(unit u, std::span<const piece> pieces, takes t);
void write_unformatted(unit u, std::span<const const_piece> pieces, std::size_t total = no_total);
io_result write_unformatted(unit u, std::span<const const_piece> pieces, std::size_t total, takes t);
void write_unformatted(unit u, std::span<const piece> pieces, std::size_t total = no_total);
io_result write_unformatted(unit u, std::span<const piece> pieces, std::size_t total, takes t);
void rewind_file(unit u);
io_result rewind_file(unit u, takes t);
void close_file(unit u);
io_result close_file(unit u, takes t);
// Closes every connection as close_file does. Never throws: a failure to write out a buffer
// is reported by the first failing close and the rest are still closed (see run.h).
void close_all();
// Closes every connection as close_all does, then throws the first failure met (located as a
// CLOSE), so that a buffer that could not be written out at the end of a run is not a normal end.
void close_all_checked();

inline void read_unformatted(unit u, std::initializer_list<piece> pieces) {
  read_unformatted(u, std::span<const piece>(pieces.begin(), pieces.size()));
}
inline io_result read_unformatted(unit u, std::initializer_list<piece> pieces, takes t) {
  return read_unformatted(u, std::span<const piece>(pieces.begin(), pieces.size()), t);
}
inline void write_unformatted(unit u, std::initializer_list<const_piece> pieces, std::size_t total = no_total) {
  write_unformatted(u, std::span<const const_piece>(pieces.begin(), pieces.size()), total);
}
inline io_result write_unformatted(unit u, std::initializer_list<const_piece> pieces, std::size_t total, takes t) {
  return write_unformatted(u, std::span<const const_piece>(pieces.begin(), pieces.size()), total, t);
}

// The program's command-line arguments, which blank-name opens take one after the other.
void set_arguments(int argc, char** argv);

// The name of a unit's connection as reports give it: the file name as opened, or "CON" for
// the console (also for a unit that is not connected).
std::string unit_name(unit u);

// Whether unit u reaches a device rather than a file: a name of a device (the console, the
// printer, the serial line, ERR, NUL), or no connection at all, which is the console. A reader
// of a device takes its records one at a time, as they come.
bool is_device(unit u);

// The bytes that the file connected to unit u holds now, when it is a plain file; nothing for
// a device, a pipe, the console or a unit that is not connected.
std::optional<std::uint64_t> file_size(unit u);

// The length of the next record of unit u, counted up to `enough` bytes (a longer record
// gives `enough` or a little more), found without reading the record: the connection stays
// where it is. A record that ends early (damaged, or the file's end) gives what it holds.
// Nothing when it cannot be known without reading: a connection that is not reading past its
// file mark, or a pipe whose record reaches beyond what the buffer holds. So a reader can
// size its memory by the record that is there rather than by what a header claims.
std::optional<std::uint64_t> next_record_length(unit u, std::uint64_t enough);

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
  // The next record as `record`, which stays valid until the source is used again: it may lie
  // in the source's own buffer, else it is copied into `buffer`. False at the end of the file.
  virtual bool get_record_view(std::string& buffer, std::string_view& record) {
    if (!get_record(buffer)) return false;
    record = buffer;
    return true;
  }
  virtual void end_statement() {}
  virtual std::string_view name() const = 0;
  // The records given so far, so the number of the record last given (for reports; 0 where
  // not counted).
  virtual std::int64_t records_read() const { return 0; }
};

// The text side of a unit: its text connection, a device, or the console (units 5, 6, 0,
// star while nothing is connected under them). Throws run_error 6204 for an unformatted
// connection and 6405 for a connection at end.
record_sink& text_sink(unit u);
record_source& text_source(unit u);

}  // namespace detail
}  // namespace recio
