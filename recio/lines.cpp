// Splitting text streams into lines.
#include "recio/lines.h"

#include <cstring>

#include "recio/errors.h"

namespace recio::detail {
namespace {

// The offset of the first carriage return or line feed in p[0, n), or n when there is none:
// the line feed is found first, then a carriage return in front of it, each by a library scan.
std::size_t line_end(const unsigned char* p, std::size_t n) {
  const void* lf = std::memchr(p, '\n', n);
  std::size_t i = lf == nullptr ? n : static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - p);
  const void* cr = std::memchr(p, '\r', i);
  if (cr != nullptr) i = static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - p);
  return i;
}

[[noreturn]] void line_too_long(std::string_view name) {
  throw run_abort("Line longer than " + std::to_string(max_line_length) + " bytes in " + std::string(name));
}

}  // namespace

bool line_splitter::next_in_buffer(framing::stream& s, std::string_view& line) {
  if (skip_lf_ || s.pos == s.fill) return false;
  const unsigned char* p = s.data + s.pos;
  const std::size_t n = s.fill - s.pos;
  const std::size_t i = line_end(p, n);
  // A line end at the end of the loaded bytes may be a carriage return whose line feed is in
  // the next load: next() sees to that, as it does to a line too long.
  if (i + 1 >= n || i > max_line_length) return false;
  line = std::string_view(reinterpret_cast<const char*>(p), i);
  std::size_t used = i + 1;
  if (p[i] == '\r' && p[used] == '\n') ++used;
  s.pos += used;
  return true;
}

line_splitter::line_read line_splitter::next(framing::stream& s, std::string& line, std::string_view name) {
  line.clear();
  std::size_t bytes = 0;
  for (;;) {
    if (s.pos == s.fill && !s.refill()) return {bytes != 0, bytes};
    if (skip_lf_) {
      skip_lf_ = false;
      if (s.data[s.pos] == '\n') {
        ++s.pos;
        continue;
      }
    }
    const unsigned char* p = s.data + s.pos;
    const std::size_t n = s.fill - s.pos;
    const std::size_t i = line_end(p, n);
    if (line.size() + i > max_line_length) line_too_long(name);
    line.append(reinterpret_cast<const char*>(p), i);
    bytes += i;
    s.pos += i;
    if (i == n) continue;
    ++bytes;
    if (s.data[s.pos++] == '\r') {  // CR LF is one line end, also across a buffer load
      if (s.pos == s.fill) {
        if (!eager_) {
          skip_lf_ = true;
          return {true, bytes};
        }
        if (!s.refill()) return {true, bytes};
      }
      if (s.data[s.pos] == '\n') {
        ++s.pos;
        ++bytes;
      }
    }
    return {true, bytes};
  }
}

}  // namespace recio::detail
