// Albers equal-area conic on the Clarke 1866 ellipsoid, in three built-in variants.
#include <cmath>

#include "mapconv/projections/fpmath.h"
#include "mapconv/projections/routines.h"

namespace mapconv {
namespace {

// P(phi) = sin(phi) c(sin^2(phi)) stands for the sine of the authalic latitude, q(phi) / q_p.
// c is a fitted polynomial; its coefficients add up to 1, so P at the pole is 1.
constexpr double c0 = 0.9954804334645587;
constexpr double c1 = 0.004492024607745888;
constexpr double c2 = 2.736435989866449E-5;
constexpr double c3 = 1.763992166249299E-7;
constexpr double c4 = 1.160814577272288E-9;
constexpr double c5 = 7.714265487727803E-12;
constexpr double c6 = 5.15455717356817E-14;
constexpr double c7 = 3.455700205911349E-16;

// The state the set-up selects, one of the three conics: n the cone constant, K = P at the
// first standard parallel (a 32-bit value), A = a^2 q_p / n and B = (a m(phi1) / n)^2, the
// squared radius of the first standard parallel, square metres (a and e^2 those of Clarke 1866).
constexpr albers_cone conic_29_45 = {0.602903493787094, 0.49073517f, 134647092189276.9,
                                     84919692396745.8};  // 29.5 and 45.5 degrees
constexpr albers_cone conic_55_65 = {0.8627447947235632, 0.817929f, 94094108484536.36,
                                     18063086738950.81};  // 55 and 65 degrees
constexpr albers_cone conic_8_18 = {0.2241096394314637, 0.13855621f, 362229855507905.9,
                                    794398666058628.5};  // 8 and 18 degrees

}  // namespace

void albers(const projection& P, double phi, double dlam, double& X, double& Y) {
  const albers_cone& conic = P.albers;
  const double s = fpmath::sin(phi);
  const double ss = s * s;
  const double p = s * (((((((c7 * ss + c6) * ss + c5) * ss + c4) * ss + c3) * ss + c2) * ss + c1) * ss + c0);
  // rho^2 = (a/n)^2 (C - n q(phi)) written about the first standard parallel:
  // rho^2 = rho1^2 + (a^2 q_p / n) (P(phi1) - P(phi)). It stays positive for every latitude of
  // all three conics, so the pole lies at a finite radius, not at the apex.
  const double rho = fpmath::sqrt((static_cast<double>(conic.K) - p) * conic.A + conic.B);
  const double theta = conic.n * dlam;
  X = rho * fpmath::sin(theta);
  Y = -rho * fpmath::cos(theta);
}

void albersset(projection& P, double /*phi1*/, double /*phi2*/) {
  if (P.iproj < 6)
    P.albers = conic_29_45;
  else if (P.iproj == 6)
    P.albers = conic_55_65;
  else
    P.albers = conic_8_18;
}

}  // namespace mapconv
