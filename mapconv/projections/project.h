// Projection of one point from geographic to plane map coordinates, the set-ups of the two
// conic projections, and the failure that ends a run when a projection has no finite result.
#pragma once

#include <cstdint>

namespace mapconv {

// Thrown by project when the projection of a point has no finite result: a division by zero,
// a logarithm or square root out of its domain (or a power of zero with a negative exponent),
// or an overflow, as the floating-point exception flags report it after the routine has run.
// The run must end at once. project leaves x and y unspecified when it throws. The catcher (the
// driver) adds the station number to the message, writes it on standard error, closes every
// connection (so every record already written reaches its file) and ends with exit status 1.
//
// condition is a static text, one of:
//   "division by zero"
//   "invalid operation (logarithm or square root out of domain)"
//   "overflow"
struct projection_failure {
  const char* condition;
};

// Projects the point (lat, lon), degrees, lon already signed like cm, about the central
// meridian cm (degrees) with the projection that iproj selects:
//   1 polyconic, 2 transverse Mercator zone, 3 Mercator, 4 Lambert conformal conic,
//   5, 6, 7 the three Albers conics, 8 polar stereographic, 9 spherical transverse Mercator;
//   any other value (0, the default, included) the polyconic.
// x and y are metres times sca, each rounded once to a 32-bit float. Under kind 2 a point
// outside the zone gives x = y = 1.0E30 times sca (the no-data value). Kinds 4 to 7 need their
// set-up (lambertset, albersset) before the first point.
// Throws projection_failure (above).
void project(const float& lat, const float& lon, float& x, float& y, const float& cm,
             const float& sca, const std::int32_t& iproj);

// The no-data value that the transverse Mercator zone gives outside its zone (before scaling).
inline constexpr double no_data = 1.0E30;

// Set-up of the Lambert conformal conic (kind 4): standard parallels in radians. Unusable
// parallels (equal, or not both on one side of the equator) are replaced by 33 and 45 degrees
// (phi1 and phi2 then hold the replacements) and the result is false, so that the caller can
// tell the user; the set-up itself writes nothing.
bool lambertset(double& phi1, double& phi2);

// Set-up of the Albers conic: below 6 selects the conic of kind 5 (29.5 and 45.5 degrees), 6 the
// conic of kind 6 (55 and 65 degrees), above 6 the conic of kind 7 (8 and 18 degrees).
void albersset(const std::int32_t& iproj);

}  // namespace mapconv
