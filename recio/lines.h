// The lines of a text stream: the characters up to a carriage return, a line feed or both, for
// text files and the console alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "recio/framing.h"

namespace recio::detail {

// The longest text line that is read: a longer one ends the run with a message rather than
// holding memory without bound. Far beyond any station, command or console line.
inline constexpr std::size_t max_line_length = std::size_t{16} << 20;

class line_splitter {
 public:
  // eager: a carriage return at the end of the loaded bytes loads the next ones at once to
  // take a line feed behind it (a file). Otherwise that line feed is taken when the next line
  // is read (the console, which must not wait for more input after a line end).
  explicit line_splitter(bool eager) : eager_(eager) {}

  struct line_read {
    bool got;           // false: the stream ended before any character of a line
    std::size_t bytes;  // the line's bytes with its line end (not a late line feed)
  };

  // The next line of `s` into `line` (replaced, without its line end). A line longer than
  // max_line_length ends the run with a message naming `name` (run_abort).
  line_read next(framing::stream& s, std::string& line, std::string_view name);

  // The next line of `s` as `line`, pointing into the stream's buffer, when it lies there whole
  // with its line end and no line feed is owed: true, and the line is consumed as next() would.
  // Otherwise false with nothing consumed, and next() takes the line.
  bool next_in_buffer(framing::stream& s, std::string_view& line);

  // Forgets a line feed still owed (input read ahead was dropped).
  void reset() { skip_lf_ = false; }
  // Whether the last line ended with a carriage return whose line feed, if any, is still to come.
  bool owes_lf() const { return skip_lf_; }

 private:
  bool eager_;
  bool skip_lf_ = false;
};

}  // namespace recio::detail
