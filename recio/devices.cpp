// Device names.
#include "recio/devices.h"

#include <utility>

#include "recio/chars.h"

namespace recio::detail {
namespace {

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

}  // namespace

device device_of(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // Only the last dot splits the name: con.txt has the stem con and reaches the console, while
  // a.con.txt has a.con, five characters, and is a file. Blanks count too, so " CON" matches
  // nothing.
  std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  if (stem.size() != 3 && stem.size() != 4) return device::none;
  static constexpr std::pair<std::string_view, device> names[] = {
      {"CON", device::con},   {"USER", device::user}, {"PRN", device::prn},
      {"LPT1", device::lpt1}, {"COM1", device::com1}, {"AUX", device::aux},
      {"LINE", device::line}, {"ERR", device::err},   {"NUL", device::nul}};
  for (const auto& [n, d] : names)
    if (equal_nocase(stem, n)) return d;
  return device::none;
}

// Strips spaces but not tabs. The result is a view into the caller's characters, valid only as
// long as they are, and empty for an all-blank name.
std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace recio::detail
