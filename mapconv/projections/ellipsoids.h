// The earth models of the projections, each constant exactly as the routines use it: none is
// recomputed at run time, so a value here is a stored decimal, not the result of its formula.
#pragma once

namespace mapconv::ellipsoids {

// Clarke 1866, the figure of the polyconic, the transverse Mercator zone and the two conics.
// The Lambert conic uses these constants directly; the polyconic, the zone series and the
// Albers conics through fitted coefficients and precomputed constants of their own.
namespace clarke1866 {
inline constexpr double a = 6378206.4;                // semi-major axis, metres
inline constexpr double e2 = 0.006768657997291099;    // eccentricity squared
inline constexpr double one_minus_e2 = 0.9932313420027089;  // 1 - e^2, held as a constant of its own
}  // namespace clarke1866

// Clarke 1866 with its axes rounded to whole metres (6378206.0 and 6356584.0): the Mercator's.
namespace clarke1866_rounded {
inline constexpr double a = 6378206.0;                              // equatorial radius, metres
inline constexpr double axis_ratio_squared = 0.9932315290818186;    // (6356584.0 / 6378206.0)^2
}  // namespace clarke1866_rounded

// GRS 1967, the polar stereographic's. Its semi-major axis, 6378160 m, enters only through the
// precomputed radius of the image of the equator that the routine holds.
namespace grs1967 {
inline constexpr double e = 0.081820567882165;        // eccentricity
inline constexpr double half_e = 0.0409102839410826;  // e/2, as stored
}  // namespace grs1967

// The sphere of the spherical transverse Mercator, known only by the product of its radius and
// the scale factor, metres.
namespace sphere {
inline constexpr double radius_times_scale = 5899734.904;
}  // namespace sphere

}  // namespace mapconv::ellipsoids
