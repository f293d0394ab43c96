/*
 * Turns failure numbers and statement kinds into the words of a report, and the errno of a refused
 * write into a number error_text can look up.
 */
#include "recio/errors.h"

#include <cerrno>

namespace recio {

std::string_view error_text(int number) {
  for (const failure_row& row : failure_table)
    if (row.number == number) return row.message;
  return "run-time error";
}

std::string_view stmt_text(stmt kind) {
  switch (kind) {
    case stmt::write: return "WRITE";
    case stmt::read: return "READ";
    case stmt::open: return "OPEN";
    case stmt::close: return "CLOSE";
    case stmt::rewind: return "REWIND";
    // Leaves the switch for the empty text; with no default, compilers can warn about a new kind
    // without a case.
    case stmt::none: break;
  }
  return "";
}

namespace detail {
int write_failure(int system_error) {
  switch (system_error) {
    case ENOSPC:
    // A file at its size limit counts as full even with disk space left.
    case EFBIG:
#ifdef EDQUOT  // disk quotas: not on every system
    case EDQUOT:
#endif
      return err::disk_full;
    default:
      return err::write_denied;
  }
}
}  // namespace detail

}  // namespace recio
