// The least work that writes postconv's text file for records of one known size: the 8-byte
// name, then every real after it as F8.2, with the line end "\r\n". No checks of any kind; for
// timing beside postconv.
// Usage: minimal_postconv <post file> <text file>
#include <cstdio>
#include <cstring>

#include "minimal_text.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  minimal::records in(argv[1]);
  minimal::writer out(argv[2]);
  long count = 0;
  const char* p = nullptr;
  std::size_t n = 0;
  while (in.next(p, n)) {
    char* o = out.room();
    std::memcpy(o, p, 8);
    o += 8;
    for (std::size_t at = 8; at + 4 <= n; at += 4) {
      float v;
      std::memcpy(&v, p + at, 4);
      o = minimal::put_f(o, v, 8, 2);
    }
    *o++ = '\r';
    *o++ = '\n';
    out.done(o);
    ++count;
  }
  std::printf(" %ld records converted\n", count);
  return 0;
}
