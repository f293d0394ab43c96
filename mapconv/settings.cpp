/*
 * Drops trailing blanks by shortening the length, without copying.
 */
#include "mapconv/settings.h"

namespace mapconv {

std::string_view trimmed(const char* text, std::size_t len) {
  while (len > 0 && text[len - 1] == ' ') --len;
  // Borrows the caller's buffer, which must outlive the view.
  return {text, len};
}

}  // namespace mapconv
