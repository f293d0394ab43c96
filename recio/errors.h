// Failures of the record I/O library: the numbered conditions, the statement kinds that a
// run-time error report names, and the exceptions that carry a failure or the end of a run to
// the one place that reports it (run.h).
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace recio {

// Failure numbers. The report shows them as "F" and four digits.
namespace err {
// Formatted input
inline constexpr int int_bad_char = 6101;      // integer field holds a character foreign to integers
inline constexpr int int_overflow = 6100;      // integer beyond the 32-bit range
inline constexpr int real_second_point = 6102; // real field without a digit before a second point
inline constexpr int real_bad_char = 6103;     // real field with a foreign character or too long
inline constexpr int real_overflow = 6104;     // real value too large for its 32-bit item
// Data kind checks (formatted reading and writing)
inline constexpr int kind_integer = 6207;      // integer value meets a descriptor other than I
inline constexpr int kind_logical = 6208;      // logical value meets a descriptor other than L
inline constexpr int kind_character = 6205;    // character value meets a descriptor other than A
inline constexpr int kind_real = 6206;         // real or complex value meets other than D, E, F, G
// Connections and files
inline constexpr int device_unformatted = 6202; // unformatted connection to a device
inline constexpr int wrong_form = 6204;         // unformatted transfer on a text connection (or the reverse)
inline constexpr int reopen_other_form = 6209;  // unit opened again, same name, other form
inline constexpr int rewind_console = 6403;
inline constexpr int at_end = 6405;             // transfer on a connection at end of file
inline constexpr int console_line_long = 6407;  // console line longer than the console buffer
inline constexpr int already_connected = 6413;  // file connected under another unit
inline constexpr int access_denied = 6414;
inline constexpr int file_exists = 6415;
inline constexpr int file_not_found = 6416;
inline constexpr int no_more_files = 6417;      // the system has no more files to give
inline constexpr int too_many_files = 6418;     // more than 20 connections
inline constexpr int bad_mark = 6419;           // no file mark, or trailing length byte differs
inline constexpr int write_denied = 6421;
inline constexpr int disk_full = 6422;
inline constexpr int read_refused = 6500;
inline constexpr int end_of_file = 6501;
inline constexpr int repeat_below_one = 6502;
inline constexpr int repeat_twice = 6503;
inline constexpr int list_not_plain = 6504;     // apostrophe/parenthesis constant for a number, plain value for complex
inline constexpr int list_not_quoted = 6505;    // character item given a value without apostrophes
inline constexpr int list_no_comma = 6506;      // complex constant without its comma
inline constexpr int logical_bad = 6507;
inline constexpr int short_record = 6508;
inline constexpr int literal_on_input = 6509;
inline constexpr int hex_bad = 6510;
inline constexpr int internal_overflow = 6600;  // internal write longer than its variable
// Format text
inline constexpr int fmt_missing_number = 6980;
inline constexpr int fmt_no_open_paren = 6981;
inline constexpr int fmt_bad_count = 6982;
inline constexpr int fmt_count_not_allowed = 6983;
inline constexpr int fmt_count_required = 6984;
inline constexpr int fmt_b_without_nz = 6985;
inline constexpr int fmt_too_deep = 6986;
inline constexpr int fmt_no_decimals = 6987;
inline constexpr int fmt_unterminated = 6988;
inline constexpr int fmt_unexpected = 6989;
inline constexpr int fmt_m_above_w = 6990;
inline constexpr int fmt_number_too_big = 6991;
}  // namespace err

// The plain message that follows "- " in the report for a failure number.
std::string_view error_text(int number);

// The statement kind a report names: ": WRITE(", ": READ(", ...
enum class stmt : std::uint8_t { none, write, read, open, close, rewind, backspace, endfile, inquire, locking };
std::string_view stmt_text(stmt kind);  // "WRITE", "READ", ...

// A numbered failure. Code deep inside the library throws it with the number only; the
// statement that was running fills in its kind and the unit's file name ("CON" for the console)
// on the way out, so the report names both.
class run_error : public std::exception {
 public:
  explicit run_error(int number, stmt kind = stmt::none, std::string file = {})
      : number_(number), kind_(kind), file_(std::move(file)) {}
  int number() const noexcept { return number_; }
  stmt kind() const noexcept { return kind_; }
  const std::string& file() const noexcept { return file_; }
  bool located() const noexcept { return kind_ != stmt::none; }
  void locate(stmt kind, std::string_view file) {
    if (kind_ == stmt::none) { kind_ = kind; file_ = std::string(file); }
  }
  const char* what() const noexcept override { return "recio run-time error"; }

 private:
  int number_;
  stmt kind_;
  std::string file_;
};

[[noreturn]] inline void fail(int number) { throw run_error(number); }

namespace detail {
// The failure number of a write that the system refused or carried out only in part, from
// the system's error code: 6422 (disk full) or 6421 (denied).
int write_failure(int system_error);
}  // namespace detail

// A failure outside the numbered table (a floating-point failure in a program's arithmetic,
// an internal limit): the report is the message alone, and the run ends with status 1.
class run_abort : public std::exception {
 public:
  explicit run_abort(std::string message) : message_(std::move(message)) {}
  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Thrown by stop_run once it has written its message and closed every connection; it carries
// the exit status to run_program.
struct run_stop {
  int status;
};

}  // namespace recio
