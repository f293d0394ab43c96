// The least work that writes xyzconv's text file: each point record's first three reals as
// "(3F11.5)" with the line end "\r\n". No checks of any kind; for timing beside xyzconv.
// Usage: minimal_xyzconv <point file> <text file>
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
    float v[3];
    std::memcpy(v, p, sizeof v);
    char* o = out.room();
    for (float x : v) o = minimal::put_f(o, x, 11, 5);
    *o++ = '\r';
    *o++ = '\n';
    out.done(o);
    ++count;
  }
  std::printf(" THERE WERE %10ld DATA POINTS PROCESSED\n\n\n", count);
  return 0;
}
