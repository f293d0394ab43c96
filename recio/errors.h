// Failures of the record I/O library: the numbered conditions, the statement kinds that a
// run-time error report names, and the exceptions that carry a failure or the end of a run to
// the one place that reports it (run.h).
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace recio {

// The failure table: one row per numbered condition, its name in the code, its number (the
// report shows it as "F" and four digits) and the plain message that follows "- " in the report.
// The constants of err::, the message lookup and the README's list of numbers all come from it.
#define RECIO_FAILURES(row)                                                                                \
  /* Formatted input */                                                                                    \
  row(int_overflow, 6100, "integer value beyond the 32-bit range")                                         \
  row(int_bad_char, 6101, "character in integer field is not part of an integer")                          \
  row(real_second_point, 6102, "real field holds a second decimal point")                                  \
  row(real_bad_char, 6103, "character in real field is not part of a number, or the field is too long")    \
  row(real_overflow, 6104, "real value too large for its item")                                            \
  /* Connections and data kinds */                                                                         \
  row(device_unformatted, 6202, "a device cannot be opened for unformatted records")                       \
  row(wrong_form, 6204, "transfer of the wrong form for this connection (text or unformatted)")            \
  row(kind_character, 6205, "character item requires the A edit descriptor")                               \
  row(kind_real, 6206, "real item requires the D, E, F or G edit descriptor")                              \
  row(kind_integer, 6207, "integer item requires the I edit descriptor")                                   \
  row(kind_logical, 6208, "logical item requires the L edit descriptor")                                   \
  row(reopen_other_form, 6209, "unit is already connected to this file with the other form")               \
  /* Files */                                                                                              \
  row(rewind_console, 6403, "the console cannot be rewound")                                               \
  row(at_end, 6405, "record transfer after the end of file without a rewind")                              \
  row(console_line_long, 6407, "console input line longer than the console buffer")                        \
  row(already_connected, 6413, "file is already connected to another unit")                                \
  row(access_denied, 6414, "access to the file denied")                                                    \
  row(file_exists, 6415, "the file to be created exists already")                                          \
  row(file_not_found, 6416, "file not found")                                                              \
  row(no_more_files, 6417, "too many open files: the system has no more to give")                          \
  row(too_many_files, 6418, "too many files connected at once")                                            \
  row(bad_mark, 6419, "not an unformatted record file, or a damaged record (length bytes differ)")         \
  row(write_denied, 6421, "writing to the file was denied")                                                \
  row(disk_full, 6422, "disk full: the file could not be written")                                         \
  /* Reading */                                                                                            \
  row(read_refused, 6500, "the system refused to read the file")                                           \
  row(end_of_file, 6501, "end of file met")                                                                \
  row(repeat_below_one, 6502, "repeat count below 1")                                                      \
  row(repeat_twice, 6503, "two repeat counts for one value")                                               \
  row(list_not_plain, 6504, "value of the wrong form for its item")                                        \
  row(list_not_quoted, 6505, "character item needs a value in apostrophes")                                \
  row(list_no_comma, 6506, "complex constant without its comma")                                           \
  row(logical_bad, 6507, "logical field is neither T nor F")                                               \
  row(short_record, 6508, "record holds fewer bytes than the read list asks for")                          \
  row(literal_on_input, 6509, "literal in a format used for reading")                                      \
  row(hex_bad, 6510, "character in Z field is not a hexadecimal digit")                                    \
  row(internal_overflow, 6600, "record longer than its character variable")                                \
  /* Format text */                                                                                        \
  row(fmt_missing_number, 6980, "format: a required number is missing")                                    \
  row(fmt_no_open_paren, 6981, "format: the text does not begin with (")                                   \
  row(fmt_bad_count, 6982, "format: a count of zero or less, or a sign not followed by P")                 \
  row(fmt_count_not_allowed, 6983, "format: a count in front of an item that takes none")                  \
  row(fmt_count_required, 6984, "format: X, H or P without a count")                                       \
  row(fmt_b_without_nz, 6985, "format: B not followed by N or Z")                                          \
  row(fmt_too_deep, 6986, "format: groups nested too deep")                                                \
  row(fmt_no_decimals, 6987, "format: F, D, E or G without . and d")                                       \
  row(fmt_unterminated, 6988, "format: literal runs past the end, or no final )")                          \
  row(fmt_unexpected, 6989, "format: unexpected character")                                                \
  row(fmt_m_above_w, 6990, "format: Iw.m with m greater than w")                                           \
  row(fmt_number_too_big, 6991, "format: a number, or the column a record reaches, does not fit in 32 bits")

// Failure numbers, by name.
namespace err {
#define RECIO_FAILURE_CONSTANT(name, number, message) inline constexpr int name = number;
RECIO_FAILURES(RECIO_FAILURE_CONSTANT)
#undef RECIO_FAILURE_CONSTANT
}  // namespace err

struct failure_row {
  int number;
  std::string_view name;
  std::string_view message;
};

// Every row of the failure table, in the table's order (rising numbers).
inline constexpr failure_row failure_table[] = {
#define RECIO_FAILURE_ROW(name, number, message) {number, #name, message},
    RECIO_FAILURES(RECIO_FAILURE_ROW)
#undef RECIO_FAILURE_ROW
};

// The plain message that follows "- " in the report for a failure number ("run-time error"
// for a number outside the table).
std::string_view error_text(int number);

// The statement kind a report names: ": WRITE(", ": READ(", ...
enum class stmt : std::uint8_t { none, write, read, open, close, rewind };
std::string_view stmt_text(stmt kind);  // "WRITE", "READ", ...

// Why the system refused an open or a transfer, in words that read the same on every system:
// the system's own code (errno, or a Windows error turned into one) is mapped to these.
enum class system_reason : std::uint8_t {
  none,
  no_such_file,       // the name's folder is there, the file is not
  no_such_folder,     // a folder on the way to the name is missing
  is_a_folder,
  not_a_folder,       // a part of the name on the way to the file is a file
  permission_denied,
  read_only,          // a file system that takes no writes
  disk_full,
  quota_exceeded,
  file_too_large,     // larger than the file system takes
  name_too_long,
  too_many_links,     // symbolic links in a loop, or too many of them
  no_more_files,      // the system's open files are all taken
  reader_quit,        // the reader of a pipe has quit
  no_reader,          // a pipe without a reader
  device_error,       // the device failed (a disk or network read or write error)
  written_elsewhere,  // another program holds the file's lock for writing
  read_elsewhere,     // another program holds the file's lock for reading
  other,              // any other code, shown by its number
};

// The reason of a system error code (an errno value). For a missing name, `create` says that
// the call was to create the file (so its folder is what is missing) and `folder_exists`
// whether the name's folder is there.
system_reason reason_of(int system_error, bool create = false, bool folder_exists = true);

// Where a failure happened, carried with it as a value to the report, which shows it on one
// more line: the field of a text record, the record of an unformatted file, the fault in a
// format text, a value of a command file, or the system's reason.
struct place {
  enum class kind : std::uint8_t { none, field, record, format, value, system };
  kind what = kind::none;
  // field, value: the file ("CON" for the console, "internal" for a character variable) and the
  // line, from 1; record: the file and the record, from 1 (0: the file mark in front of them).
  std::string file;
  std::int64_t record = 0;
  // field, value: the field's first and last column, from 1 (last = first - 1 for an empty one).
  std::int64_t first = 0;
  std::int64_t last = 0;
  // record: the byte of the file at which the record starts, from 0.
  std::int64_t offset = 0;
  // field, value: the characters as read; format: the whole format text; record: what more
  // there is to say (the file ended there), or nothing; system: a name the reason is about
  // (the folder that is missing), or nothing.
  std::string text;
  // field: the edit descriptor the field was read under ("F10.2"; nothing for list-directed
  // input); value: the setting; format: where the text came from (nothing for a program's own).
  std::string origin;
  // format: the fault's position in the text, from 0.
  std::int64_t position = 0;
  // value: the kind of value the setting takes ("a whole number", "a number").
  std::string_view takes;
  // field of a data item that does not serve its value, before a read statement places it (record
  // 0): the item's width.
  std::int32_t width = 0;
  // system: the reason, and the system's own code for `other`.
  system_reason reason = system_reason::none;
  int code = 0;

  bool known() const { return what != kind::none; }
  // A stretch of records read on its own counts them from 1: the records before it are added
  // once its place in the whole input is known.
  void shift_records(std::int64_t before) {
    if (what == kind::field || what == kind::record) record += before;
  }
};

// The line that follows a run-time error report for the place (without a line end), or nothing
// when the place is not known. A fault in a format text takes two lines: the text, then a
// marker under the fault's position; they are one string with CR LF between them.
std::string place_text(const place& p);

// A numbered failure. Code deep inside the library throws it with the number only, or with the
// place it knows; the statement that was running fills in its kind and the unit's file name
// ("CON" for the console) on the way out, so the report names both.
class run_error : public std::exception {
 public:
  explicit run_error(int number, stmt kind = stmt::none, std::string file = {})
      : number_(number), kind_(kind), file_(std::move(file)) {}
  run_error(int number, place where) : number_(number), kind_(stmt::none), where_(std::move(where)) {}
  int number() const noexcept { return number_; }
  stmt kind() const noexcept { return kind_; }
  const std::string& file() const noexcept { return file_; }
  bool located() const noexcept { return kind_ != stmt::none; }
  void locate(stmt kind, std::string_view file) {
    if (kind_ == stmt::none) { kind_ = kind; file_ = std::string(file); }
    // A field or record whose reader knew no file name is in the statement's file.
    if ((where_.what == place::kind::field || where_.what == place::kind::record) && where_.file.empty())
      where_.file = std::string(file);
  }
  // Where it happened: the first place given stays, as the innermost code knows it best.
  const place& where() const noexcept { return where_; }
  place& where() noexcept { return where_; }
  void at(place p) {
    if (!where_.known()) where_ = std::move(p);
  }
  const char* what() const noexcept override { return "recio run-time error"; }

 private:
  int number_;
  stmt kind_;
  std::string file_;
  place where_;
};

[[noreturn]] inline void fail(int number) { throw run_error(number); }

// The place that gives the reason of a system's error code.
place system_place(int system_error);

// A failure whose cause is the system's refusal: its number with the reason of the system's
// code as its place.
[[noreturn]] void fail_system(int number, int system_error);

namespace detail {
// The failure number of a write that the system refused or carried out only in part, from
// the system's error code: 6422 (disk full) or 6421 (denied).
int write_failure(int system_error);
// Ends the write with that number and the system's reason.
[[noreturn]] void fail_write(int system_error);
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
