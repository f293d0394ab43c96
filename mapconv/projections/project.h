// Projection of one point from geographic to plane map coordinates. A run sets up its kind of
// projection once (projection_of), which gives an object holding the kind's routine and the
// constants its set-up computed; every point is then projected with that object (project),
// which gives the point's coordinates or the failure that ends the run.
#pragma once

#include <cstdint>

namespace mapconv {

// What project says of a point: nothing (false) when it has its coordinates, else why it has no
// finite result: a division by zero, a logarithm or square root out of its domain (or a power of
// zero with a negative exponent), or an overflow, as the floating-point exception flags report
// it while the routine runs. A failure ends the run at once: the driver adds the station number
// to the message, writes it on standard error, closes every connection (so every record already
// written reaches its file) and ends with exit status 1.
//
// condition is null for a point that projected, else a static text, one of:
//   "division by zero"
//   "invalid operation (logarithm or square root out of domain)"
//   "overflow"
// One pointer, so that it comes back in a register: the fast path of a point pays nothing for it.
struct projection_failure {
  const char* condition = nullptr;

  explicit operator bool() const { return condition != nullptr; }
};

// The cone of the Lambert conformal conic: n the cone constant, aF the radius factor in metres
// (a times the factor F of the usual formulas).
struct lambert_cone {
  double n;
  double aF;
};

// The conic of an Albers kind: n the cone constant, K the authalic sine of the first standard
// parallel (a 32-bit value), A = a^2 q_p / n and B the squared radius of the first standard
// parallel, square metres.
struct albers_cone {
  double n;
  float K;
  double A;
  double B;
};

struct projection;

// A projection routine: the latitude phi and the longitude difference dlam from the central
// meridian (radians, east positive) to the easting X and northing Y in metres, before scaling,
// with the constants of its projection.
using routine = void (*)(const projection& P, double phi, double dlam, double& X, double& Y);

// How a kind's failures are found. The series kinds only multiply and add: from finite inputs
// such arithmetic can fail only by an overflow, and an overflowed term leaves the result
// infinite or not a number (no division or comparison can hide it), so a finite result is
// exactly the flags' verdict and is far cheaper to test. The other kinds divide and call the
// mathematical library, whose failures can vanish from the result (the arc tangent of an
// infinity is finite): for them the flags decide.
enum class failure_check : std::uint8_t { finite_result, flags };

// One kind of projection as a run set it up: the kind's routine and the constants that its
// set-up computed (only the conics have any). It holds nothing that changes from point to
// point, so one object serves any number of points, on any number of threads.
struct projection {
  std::int32_t iproj = 1;  // the kind, 1 to 9
  routine forward = nullptr;
  failure_check check = failure_check::finite_result;
  lambert_cone lambert{};  // kind 4
  albers_cone albers{};    // kinds 5 to 7
  // Kind 4: the standard parallels given were unusable (equal, or not both on one side of the
  // equator), and those of 33 and 45 degrees were used instead, so that the caller can tell the
  // user; the set-up itself writes nothing.
  bool parallels_replaced = false;
};

// The set-up of the projection that iproj selects:
//   1 polyconic, 2 transverse Mercator zone, 3 Mercator, 4 Lambert conformal conic with the
//   standard parallels phi1 and phi2 (radians), 5, 6, 7 the three Albers conics, 8 polar
//   stereographic, 9 spherical transverse Mercator; any other value (0, the default, included)
//   the polyconic. phi1 and phi2 serve kind 4 only.
projection projection_of(std::int32_t iproj, double phi1, double phi2);

// Projects the point (lat, lon), degrees, lon already signed like cm, about the central
// meridian cm (degrees). x and y are metres times sca, each rounded once to a 32-bit float.
// Under kind 2 a point outside the zone gives x = y = 1.0E30 times sca (the no-data value).
// When the point has no finite projection the result is its failure (true), and x and y are
// left unspecified.
[[nodiscard]] projection_failure project(const projection& P, float lat, float lon, float& x, float& y, float cm,
                                         float sca);

// The routine of the projection alone, in radians and metres: no scaling, no rounding, no
// failure check.
inline void forward(const projection& P, double phi, double dlam, double& X, double& Y) {
  P.forward(P, phi, dlam, X, Y);
}

// The no-data value that the transverse Mercator zone gives outside its zone (before scaling).
inline constexpr double no_data = 1.0E30;

}  // namespace mapconv
