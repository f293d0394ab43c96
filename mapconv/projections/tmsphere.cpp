// Transverse Mercator projection of a sphere.
#include <cmath>

#include "mapconv/projections/ellipsoids.h"
#include "mapconv/projections/fpmath.h"
#include "mapconv/projections/routines.h"

namespace mapconv {
namespace {

// Sphere radius times scale factor, metres.
constexpr double K = ellipsoids::sphere::radius_times_scale;

}  // namespace

void tmsphere(const projection& /*P*/, double phi, double dlam, double& X, double& Y) {
  // B is the sine of the angular distance from the central meridian; X = K artanh(B), which
  // has no finite value where B is +-1 (the equator 90 degrees from the central meridian): the
  // division by zero there ends the run.
  const double b = fpmath::cos(phi) * fpmath::sin(dlam);
  X = K * 0.5 * fpmath::log((1.0 + b) / (1.0 - b));
  // Principal value only: beyond 90 degrees from the central meridian Y takes the sign opposite
  // to the latitude's.
  Y = K * fpmath::atan(fpmath::tan(phi) / fpmath::cos(dlam));
}

}  // namespace mapconv
