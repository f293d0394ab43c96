// Polar stereographic projection of the GRS 1967 ellipsoid, true to scale at the pole, about
// the north pole for points on or north of the equator and about the south pole for the others.
#include <cmath>

#include "mapconv/projections/ellipsoids.h"
#include "mapconv/projections/fpmath.h"
#include "mapconv/projections/routines.h"

namespace mapconv {
namespace {

using ellipsoids::grs1967::e;
// e/2, the exponent of the latitude correction.
using ellipsoids::grs1967::half_e;
// pi/4 as stored.
constexpr double q0 = 0.785398163397448;
// 2a / sqrt((1 + e)^(1 + e) (1 - e)^(1 - e)) for a = 6378160 m: the radius of the image of the
// equator, for scale 1 at the pole.
constexpr double C = 12713644.51;

}  // namespace

void polarstereo(const projection& /*P*/, double phi, double dlam, double& X, double& Y) {
  const double p = std::fabs(phi);
  const double es = e * fpmath::sin(p);
  const double r = (1.0 + es) / (1.0 - es);
  // t = tan(pi/4 - p/2) ((1 + e sin p) / (1 - e sin p))^(e/2), written as the cotangent of
  // g = p/2 + pi/4; at the pole cos g is about 0, so rho = 0 without any singular step.
  const double g = p * 0.5 + q0;
  const double t = fpmath::cos(g) / fpmath::sin(g) * fpmath::pow(r, half_e);
  const double rho = C * t;
  X = rho * fpmath::sin(dlam);
  Y = -rho * fpmath::cos(dlam);
  if (phi < 0.0) Y = -Y;
}

}  // namespace mapconv
