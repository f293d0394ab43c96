// Polyconic projection of the Clarke 1866 ellipsoid, origin where the central meridian crosses
// the equator, evaluated by fitted polynomials only.
#pragma once

namespace mapconv {
namespace polyconic_fit {

// Every function of latitude is a polynomial in Q = phi^2, and the sine and cosine of the
// parallel's arc angle E come from one polynomial for sin(sqrt(u))/sqrt(u). The closed forms
// X = N cot(phi) sin E and Y = M + N cot(phi) (1 - cos E) are rewritten as
// N cos(phi) dlam sin(E)/E and M + 1/2 N sin(phi) cos(phi) dlam^2 (sin(E/2)/(E/2))^2, so nothing
// is divided by sin(phi) and the equator needs no case of its own. The fitted coefficients
// define the projection: the closed forms differ from them by centimetres to decimetres.

// s(u), standing for sin(sqrt(u))/sqrt(u); its fit degrades as sqrt(u) nears pi.
inline constexpr double s0 = 0.999999995715749;
inline constexpr double s1 = -0.1666665796975878;
inline constexpr double s2 = 0.008333050613721043;
inline constexpr double s3 = -0.0001980904608528695;
inline constexpr double s4 = 2.605165638554101E-6;

// G(Q), standing for N cos(phi), metres (N the radius of curvature in the prime vertical).
inline constexpr double g0 = 6378206.402718907;
inline constexpr double g1 = -3167517.353503576;
inline constexpr double g2 = 247880.5037574243;
inline constexpr double g3 = -3530.71039643922;
inline constexpr double g4 = -656.5371848240127;
inline constexpr double g5 = 68.22539551727124;
inline constexpr double g6 = -2.888860980506611;

// H(Q), standing for N sin(phi) cos(phi) / (2 phi), metres.
inline constexpr double h0 = 3189103.200618349;
inline constexpr double h1 = -2115275.857345996;
inline constexpr double h2 = 414475.8431728325;
inline constexpr double h3 = -36252.95427368928;
inline constexpr double h4 = 1322.429746943889;
inline constexpr double h5 = 44.27183005616853;
inline constexpr double h6 = -8.630738701658903;
inline constexpr double h7 = 0.4279183401413811;

// K(Q), standing for M(phi)/phi, the meridian arc from the equator over the latitude, metres.
inline constexpr double k0 = 6335034.386662446;
inline constexpr double k1 = 21440.94496614083;
inline constexpr double k2 = -4182.226973512467;
inline constexpr double k3 = 360.9995316780635;
inline constexpr double k4 = -13.46978283534684;

// Horner's rule, from the highest coefficient.
inline double s_of(double u) { return (((s4 * u + s3) * u + s2) * u + s1) * u + s0; }
inline double g_of(double q) {
  return (((((g6 * q + g5) * q + g4) * q + g3) * q + g2) * q + g1) * q + g0;
}
inline double h_of(double q) {
  return ((((((h7 * q + h6) * q + h5) * q + h4) * q + h3) * q + h2) * q + h1) * q + h0;
}
inline double k_of(double q) { return (((k4 * q + k3) * q + k2) * q + k1) * q + k0; }

}  // namespace polyconic_fit

// The polyconic point, inline so that project evaluates the default kind without a call.
inline void polyconic_point(double phi, double dlam, double& X, double& Y) {
  using namespace polyconic_fit;
  const double q = phi * phi;
  const double r = phi * dlam;
  const double e = s_of(q) * r;  // dlam sin(phi): s(Q) stands for sin(phi)/phi
  const double w = e * e;
  X = s_of(w) * g_of(q) * dlam;
  const double v = w * 0.25;  // (E/2)^2
  const double sv = s_of(v);
  Y = sv * sv * h_of(q) * r * dlam + k_of(q) * phi;
}

}  // namespace mapconv
