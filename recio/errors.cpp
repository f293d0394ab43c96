/*
 * Turns failures into words and system error codes into exceptions. A failed write enters at
 * detail::fail_write, which picks a run-time error number and passes it with the system's code to
 * fail_system; that throws a run_error carrying a place. system_place fills this place through
 * reason_of, which reduces the platform's codes to a system_reason, and place_text can later
 * render it as a "why:" line. The other kinds of place become "where:" text, and the kind decides
 * which fields of the place are read.
 */
#include "recio/errors.h"

#include <cerrno>

namespace recio {

// Scans the table in order, so the first row wins if a number stands in it twice. A number without
// a row gets the general text, so the result is not empty for an unknown error.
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
    case stmt::none: break;
  }
  return "";
}

system_reason reason_of(int system_error, bool create, bool folder_exists) {
  switch (system_error) {
    // ENOENT does not tell which part of the path is missing. Opening with create would have made
    // a missing file, so there the folder must be at fault; without create, folder_exists decides.
    case ENOENT:
      return create || !folder_exists ? system_reason::no_such_folder : system_reason::no_such_file;
    case EISDIR: return system_reason::is_a_folder;
    case ENOTDIR: return system_reason::not_a_folder;
    case EACCES:
    case EPERM: return system_reason::permission_denied;
    case EROFS: return system_reason::read_only;
    case ENOSPC: return system_reason::disk_full;
#ifdef EDQUOT  // disk quotas: not on every system
    case EDQUOT: return system_reason::quota_exceeded;
#endif
    case EFBIG: return system_reason::file_too_large;
    case ENAMETOOLONG: return system_reason::name_too_long;
#ifdef ELOOP
    case ELOOP: return system_reason::too_many_links;
#endif
    case EMFILE:
    case ENFILE: return system_reason::no_more_files;
    case EPIPE: return system_reason::reader_quit;
#ifdef ENXIO
    case ENXIO: return system_reason::no_reader;
#endif
    case EIO: return system_reason::device_error;
    default: return system_reason::other;
  }
}

namespace {

std::string_view reason_words(system_reason r) {
  switch (r) {
    case system_reason::no_such_file: return "no such file: check the name and the folder the program runs in";
    case system_reason::no_such_folder: return "no such folder";
    case system_reason::is_a_folder: return "it is a folder, not a file";
    case system_reason::not_a_folder: return "a part of the name on the way to the file is a file, not a folder";
    case system_reason::permission_denied: return "permission denied: see the permissions of the file and its folder";
    case system_reason::read_only: return "the file system takes no writes (read-only)";
    case system_reason::disk_full: return "the disk is full";
    case system_reason::quota_exceeded: return "the disk quota is used up";
    case system_reason::file_too_large: return "the file would be larger than the file system takes";
    case system_reason::name_too_long: return "the name is too long for the system";
    case system_reason::too_many_links: return "too many symbolic links on the way to the file (a loop?)";
    case system_reason::no_more_files: return "the system has no more open files to give";
    case system_reason::reader_quit: return "the program reading the pipe has quit";
    case system_reason::no_reader: return "no program is reading the pipe";
    case system_reason::device_error: return "the device reported an input/output error";
    case system_reason::written_elsewhere:
      return "another program is writing the file: wait until it ends, or choose another name";
    case system_reason::read_elsewhere:
      return "another program is reading the file: wait until it ends, or choose another name";
    case system_reason::none:
    case system_reason::other: break;
  }
  return "";
}

// "line 13, columns 29-38", "column 7", or "column 12, an empty field".
std::string columns(const place& p) {
  std::string s;
  if (p.last < p.first) return "column " + std::to_string(p.first) + ", an empty field";
  if (p.last == p.first) return "column " + std::to_string(p.first);
  return "columns " + std::to_string(p.first) + "-" + std::to_string(p.last);
}

std::string file_and_line(const place& p) {
  if (p.file == "CON") return "standard input, line " + std::to_string(p.record);
  if (p.file == "internal") return "a character variable of the program, record " + std::to_string(p.record);
  return p.file + ", line " + std::to_string(p.record);
}

}  // namespace

std::string place_text(const place& p) {
  switch (p.what) {
    case place::kind::none:
      return {};
    case place::kind::field: {
      // Record 0 marks a mismatch between descriptor and value: there is no input position to
      // show, so only the descriptor is named.
      if (p.record == 0) return "where: the edit descriptor " + p.origin + " of the format, given a value of another kind";
      std::string s = "where: " + file_and_line(p) + ", " + columns(p);
      if (!p.origin.empty()) s += " (" + p.origin + ")";
      return s + ": \"" + p.text + "\"";
    }
    case place::kind::value: {
      std::string s = "where: " + p.file + ", line " + std::to_string(p.record) + ", " + columns(p) + ": " +
                      p.origin + "=" + p.text;
      // With origin N, text 12 and takes "integers" this gives "N=12, but N takes integers"; an
      // empty takes leaves the clause out.
      if (!p.takes.empty()) s += std::string(", but ") + p.origin + " takes " + std::string(p.takes);
      return s;
    }
    case place::kind::record:
      if (p.record == 0) return "where: " + p.file + ", its first byte: a binary record file starts with the byte 4B (K)";
      return "where: " + p.file + ", record " + std::to_string(p.record) + ", which starts at byte " +
             std::to_string(p.offset) + " of the file" + (p.text.empty() ? std::string() : "; " + p.text);
    case place::kind::format: {
      std::string s = "where: ";
      s += p.origin.empty() ? std::string("the program's own format") : p.origin;
      s += ": ";
      // The marker stands under the fault: a tab in front of it is copied so that it lines up.
      std::string marker(s.size(), ' ');
      // A negative position counts as 0. Cast directly, it would become a huge index and push the
      // marker to the end of the text.
      const std::size_t at = p.position < 0 ? 0 : static_cast<std::size_t>(p.position);
      // Stops at the end of the text, so a position beyond it puts the caret just after the last
      // character. With no origin the prefix is 33 characters, so position 4 in a text without
      // tabs gives 37 blanks and then the caret.
      for (std::size_t i = 0; i < at && i < p.text.size(); ++i) marker += p.text[i] == '\t' ? '\t' : ' ';
      return s + p.text + "\r\n" + marker + "^";
    }
    case place::kind::system: {
      std::string s = "why: ";
      // This reason has no words of its own, so the raw code is the only clue left to print.
      if (p.reason == system_reason::other) return s + "the system's error code " + std::to_string(p.code);
      s += reason_words(p.reason);
      if (!p.text.empty()) s += ": " + p.text;
      // Added last so that it follows the name: text "out" gives "no such folder: out (create it
      // first, or correct the name)".
      if (p.reason == system_reason::no_such_folder) s += " (create it first, or correct the name)";
      return s;
    }
  }
  return {};
}

// Works from the code it is given and does not read errno, so a caller must save errno before
// another call can change it. The raw code is kept beside the reason because place_text prints it
// for system_reason::other.
place system_place(int system_error) {
  place p;
  p.what = place::kind::system;
  p.reason = reason_of(system_error);
  p.code = system_error;
  return p;
}

[[noreturn]] void fail_system(int number, int system_error) { throw run_error(number, system_place(system_error)); }

namespace detail {
// The number is coarser than the reason: EFBIG shares disk_full with ENOSPC, and EIO or EPIPE end
// as write_denied. The exact cause is not lost, since fail_write also hands the system's code on
// to the place.
int write_failure(int system_error) {
  switch (system_error) {
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT  // disk quotas: not on every system
    case EDQUOT:
#endif
      return err::disk_full;
    default:
      return err::write_denied;
  }
}

void fail_write(int system_error) { fail_system(write_failure(system_error), system_error); }
}  // namespace detail

}  // namespace recio
