// Lambert conformal conic with two standard parallels on the Clarke 1866 ellipsoid.
#include <cmath>

#include "mapconv/projections/ellipsoids.h"
#include "mapconv/projections/fpmath.h"
#include "mapconv/projections/routines.h"

namespace mapconv {
namespace {

using namespace ellipsoids::clarke1866;

constexpr double quarter_pi = 0.7853981633974483;
// The parallels used in place of unusable ones: 33 and 45 degrees as stored, radians.
constexpr double fallback_phi1 = 0.575958656;
constexpr double fallback_phi2 = 0.785398167;

// m = cos(phi) / sqrt(1 - e^2 sin^2(phi)), the radius of the parallel over a.
double m_of(double sinphi, double cosphi) { return cosphi / fpmath::sqrt(1.0 - e2 * sinphi * sinphi); }

// t = tan(pi/4 - atan((1 - e^2) tan(phi)) / 2). The arc tangent is the geocentric latitude,
// which stands where the exact ellipsoidal formula has the conformal latitude.
double t_of(double tanphi) { return fpmath::tan(quarter_pi - 0.5 * fpmath::atan(one_minus_e2 * tanphi)); }

}  // namespace

// The state the set-up computes is the cone (n, aF) of the projection object.

void lambert(const projection& P, double phi, double dlam, double& X, double& Y) {
  const lambert_cone& cone = P.lambert;
  // At the poles tan(phi) is huge but finite (the degree factor does not give pi/2 exactly), so
  // t is about 0 or about its largest value, and the point lies at or far from the apex.
  const double rho = cone.aF * fpmath::pow(t_of(fpmath::tan(phi)), cone.n);
  const double theta = cone.n * dlam;
  X = rho * fpmath::sin(theta);
  Y = -rho * fpmath::cos(theta);
}

void lambertset(projection& P, double phi1, double phi2) {
  // A cone needs two distinct parallels on one side of the equator.
  P.parallels_replaced = !(phi1 != phi2 && phi1 * phi2 > 0.0);
  if (P.parallels_replaced) {
    phi1 = fallback_phi1;
    phi2 = fallback_phi2;
  }
  const double sin1 = fpmath::sin(phi1);
  const double cos1 = fpmath::cos(phi1);
  const double sin2 = fpmath::sin(phi2);
  const double cos2 = fpmath::cos(phi2);
  const double m1 = m_of(sin1, cos1);
  const double m2 = m_of(sin2, cos2);
  const double t1 = t_of(sin1 / cos1);
  const double t2 = t_of(sin2 / cos2);
  // Both southern parallels give a negative n and a negative aF: the same formulas serve both
  // hemispheres.
  const double n = (fpmath::log(m1) - fpmath::log(m2)) / (fpmath::log(t1) - fpmath::log(t2));
  P.lambert = {n, a * m1 / (n * fpmath::pow(t1, n))};
}

}  // namespace mapconv
