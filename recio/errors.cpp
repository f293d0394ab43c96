#include "recio/errors.h"

#include <cerrno>

namespace recio {

std::string_view error_text(int number) {
  switch (number) {
    case err::int_overflow: return "integer value beyond the 32-bit range";
    case err::int_bad_char: return "character in integer field is not part of an integer";
    case err::real_second_point: return "real field holds a second decimal point";
    case err::real_bad_char: return "character in real field is not part of a number, or the field is too long";
    case err::real_overflow: return "real value too large for its item";
    case err::device_unformatted: return "a device cannot be opened for unformatted records";
    case err::wrong_form: return "transfer of the wrong form for this connection (text or unformatted)";
    case err::kind_character: return "character item requires the A edit descriptor";
    case err::kind_real: return "real item requires the D, E, F or G edit descriptor";
    case err::kind_integer: return "integer item requires the I edit descriptor";
    case err::kind_logical: return "logical item requires the L edit descriptor";
    case err::reopen_other_form: return "unit is already connected to this file with the other form";
    case err::rewind_console: return "the console cannot be rewound";
    case err::at_end: return "record transfer after the end of file without a rewind";
    case err::console_line_long: return "console input line longer than the console buffer";
    case err::already_connected: return "file is already connected to another unit";
    case err::access_denied: return "access to the file denied";
    case err::file_exists: return "the file to be created exists already";
    case err::file_not_found: return "file not found";
    case err::no_more_files: return "too many open files: the system has no more to give";
    case err::too_many_files: return "too many files connected at once";
    case err::bad_mark: return "not an unformatted record file, or a damaged record (length bytes differ)";
    case err::write_denied: return "writing to the file was denied";
    case err::disk_full: return "disk full: the file could not be written";
    case err::read_refused: return "the system refused to read the file";
    case err::end_of_file: return "end of file met";
    case err::repeat_below_one: return "repeat count below 1";
    case err::repeat_twice: return "two repeat counts for one value";
    case err::list_not_plain: return "value of the wrong form for its item";
    case err::list_not_quoted: return "character item needs a value in apostrophes";
    case err::list_no_comma: return "complex constant without its comma";
    case err::logical_bad: return "logical field is neither T nor F";
    case err::short_record: return "record holds fewer bytes than the read list asks for";
    case err::literal_on_input: return "literal in a format used for reading";
    case err::hex_bad: return "character in Z field is not a hexadecimal digit";
    case err::internal_overflow: return "record longer than its character variable";
    case err::fmt_missing_number: return "format: a required number is missing";
    case err::fmt_no_open_paren: return "format: the text does not begin with (";
    case err::fmt_bad_count: return "format: a count of zero or less, or a sign not followed by P";
    case err::fmt_count_not_allowed: return "format: a count in front of an item that takes none";
    case err::fmt_count_required: return "format: X, H or P without a count";
    case err::fmt_b_without_nz: return "format: B not followed by N or Z";
    case err::fmt_too_deep: return "format: groups nested too deep";
    case err::fmt_no_decimals: return "format: F, D, E or G without . and d";
    case err::fmt_unterminated: return "format: literal runs past the end, or no final )";
    case err::fmt_unexpected: return "format: unexpected character";
    case err::fmt_m_above_w: return "format: Iw.m with m greater than w";
    case err::fmt_number_too_big: return "format: a number, or the column a record reaches, does not fit in 32 bits";
    default: return "run-time error";
  }
}

std::string_view stmt_text(stmt kind) {
  switch (kind) {
    case stmt::write: return "WRITE";
    case stmt::read: return "READ";
    case stmt::open: return "OPEN";
    case stmt::close: return "CLOSE";
    case stmt::rewind: return "REWIND";
    case stmt::backspace: return "BACKSPACE";
    case stmt::endfile: return "ENDFILE";
    case stmt::inquire: return "INQUIRE";
    case stmt::locking: return "LOCKING";
    case stmt::none: break;
  }
  return "";
}

namespace detail {
int write_failure(int system_error) {
  switch (system_error) {
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return err::disk_full;
    default:
      return err::write_denied;
  }
}
}  // namespace detail

}  // namespace recio
