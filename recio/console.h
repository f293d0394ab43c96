// The console: where its bytes go and come from, and its line state (line open, continue line)
// that output records, console input and stop_run share for the whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace recio {

// The byte streams behind the console. By default the process's standard input, output and
// error; tests point them at buffers.
class console_streams {
 public:
  virtual ~console_streams() = default;
  virtual void write_out(const char* p, std::size_t n) = 0;
  virtual void write_err(const char* p, std::size_t n) = 0;
  // Up to n bytes of standard input; 0 at its end.
  virtual std::size_t read_in(char* p, std::size_t n) = 0;
  // Whether standard input is a terminal (a long line is then refused, not cut).
  virtual bool input_is_terminal() = 0;
  virtual void flush() {}
  // The failure number (6421 or 6422) of the first write to standard output that did not go
  // out, 0 while everything went out. The run's end reports it: console output is never lost
  // silently.
  virtual int out_failure() const { return 0; }
  // The same for standard error (the ERR device writes there).
  virtual int err_failure() const { return 0; }
  // The system's error codes of those failures, for the reason the report gives.
  virtual int out_failure_code() const { return 0; }
  virtual int err_failure_code() const { return 0; }
  // The last n bytes that read_in gave were not used: a seekable standard input goes back by
  // them, so that a program started after this one reads on where this one stopped.
  virtual void give_back(std::size_t n) { static_cast<void>(n); }
};

// Console streams held in memory: `input` is what the keyboard will give, `out` and `err`
// collect what the run writes.
class buffer_console : public console_streams {
 public:
  explicit buffer_console(std::string input_text = {}, bool is_terminal = false)
      : input(std::move(input_text)), terminal(is_terminal) {}
  void write_out(const char* p, std::size_t n) override { out.append(p, n); }
  void write_err(const char* p, std::size_t n) override { err.append(p, n); }
  std::size_t read_in(char* p, std::size_t n) override;
  bool input_is_terminal() override { return terminal; }
  void give_back(std::size_t n) override { taken -= n < taken ? n : taken; }

  std::string input;
  std::size_t taken = 0;
  bool terminal;
  std::string out;
  std::string err;
};

// Points the console at `s` (nullptr: back to the process's own streams). The streams must
// outlive their use.
void set_console(console_streams* s);
console_streams& console();

// Output buffered by the library for standard output is written out (before console input is
// read, before a report on standard error, at the end of a run).
void flush_console();

// The console line state.
struct console_state {
  bool line_open = false;
  bool continue_line = false;
};
console_state& console_flags();

namespace detail {
// Where a console-like text connection sends its bytes: standard output (CON, USER and the
// printer and serial line names, which this system sends to standard output), standard error
// (ERR), or nowhere (NUL).
enum class console_target : std::uint8_t { out, err, null };

// Sends one output record with carriage control to a console-like target with its own line
// state.
void put_controlled_record(console_state& flags, console_target target, std::string_view record,
                           bool keep_line);

// Sends one output record to the console with carriage control (first character), as the
// console output rules lay down. keep_line: the statement's final scan met a keep-line item.
void console_put_record(std::string_view record, bool keep_line);

// Console input: begin a read statement (ends an open line unless continue line is set), read
// one line (false at the end of the console input: end of standard input or a control-Z line;
// throws 6407 for a terminal line longer than the console buffer), end the statement.
void console_begin_read();
bool console_read_line(std::string& line);
void console_end_read();

// stop_run's line end: CR LF when the console line is open.
void console_end_line();

// At the end of a run: the standard input read ahead and not used goes back to the console's
// streams (give_back).
void console_give_back_input();
}  // namespace detail

}  // namespace recio
