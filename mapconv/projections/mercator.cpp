// Mercator projection of the Clarke 1866 figure with its axes rounded to whole metres.
#include <cmath>

#include "mapconv/projections/ellipsoids.h"
#include "mapconv/projections/fpmath.h"
#include "mapconv/projections/routines.h"

namespace mapconv {
namespace {

using ellipsoids::clarke1866_rounded::a;
// The squared axis ratio of the figure, which turns the geodetic latitude's tangent into the
// geocentric one's.
constexpr double k = ellipsoids::clarke1866_rounded::axis_ratio_squared;
// pi/2 as stored, 6.6E-15 below the true value.
constexpr double h0 = 1.57079632679489;

}  // namespace

void mercator(const projection& /*P*/, double phi, double dlam, double& X, double& Y) {
  X = a * dlam;
  // The geocentric latitude of the figure stands where the exact ellipsoidal Mercator has the
  // conformal latitude.
  const double psi = fpmath::atan(k * fpmath::sin(phi) / fpmath::cos(phi));
  // Y = a ln tan(pi/4 + psi/2) = a ln cot(h). At the poles h nears 0 (its sign set by the
  // rounding of h0 and of the degree factor): the logarithm's argument is then huge, or negative,
  // and the flags decide.
  const double h = (h0 - psi) * 0.5;
  Y = a * fpmath::log(fpmath::cos(h) / fpmath::sin(h));
}

}  // namespace mapconv
