// The least work that writes mapconv's output for its text job: lines of "(2f10.4,f10.2)"
// longitude, latitude and z (longitudes west), projected by the polyconic about 105 degrees
// west in kilometres, written under the same format with the line end "\r\n". The projection
// is the suite's own polyconic routine; nothing is checked. For timing beside mapconv.
// Usage: minimal_mapconv <station text file> <output text file>
#include <cmath>
#include <cstdio>

#include "mapconv/projections/polyconic.h"
#include "minimal_text.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  minimal::reader in(argv[1]);
  minimal::writer out(argv[2]);
  constexpr double radians_per_degree = 0.0174532925199433;
  const float cm = -105.0f;
  const float sca = 0.001f;
  double X0 = 0;
  double Y0 = 0;
  mapconv::polyconic_point(0.0, 0.0, X0, Y0);
  const float y0 = static_cast<float>(Y0 * static_cast<double>(sca));
  long inputs = 0;
  long outputs = 0;
  const char* p = nullptr;
  std::size_t n = 0;
  while (in.line(p, n)) {
    ++inputs;
    const float lon = -std::fabs(minimal::get_f(p, 10));
    const float lat = minimal::get_f(p + 10, 10);
    const float z = minimal::get_f(p + 20, 10);
    if (std::fabs(lat) > 90.0f) continue;
    const double phi = static_cast<double>(lat) * radians_per_degree;
    const double dlam = (static_cast<double>(lon) - static_cast<double>(cm)) * radians_per_degree;
    double X = 0;
    double Y = 0;
    mapconv::polyconic_point(phi, dlam, X, Y);
    const float x = static_cast<float>(X * static_cast<double>(sca));
    const float y = static_cast<float>(Y * static_cast<double>(sca)) - y0;
    char* o = out.room();
    o = minimal::put_f(o, x, 10, 4);
    o = minimal::put_f(o, y, 10, 4);
    o = minimal::put_f(o, z, 10, 2);
    *o++ = '\r';
    *o++ = '\n';
    out.done(o);
    ++outputs;
  }
  std::printf("%7ld stations output from%7ld input\n", outputs, inputs);
  return 0;
}
