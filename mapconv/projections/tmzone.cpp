// Transverse Mercator of the Clarke 1866 ellipsoid with scale 0.9996 on the central meridian,
// for a zone of 3.5 degrees either side of it and latitudes up to 80 degrees, by a fitted double
// series in phi^2 and dlam^2.
#include "mapconv/projections/routines.h"

namespace mapconv {
namespace {

// Zone limits, compared with the squares: about 80.0021 degrees of latitude and about 3.5002
// degrees of longitude. A value equal to a limit is inside.
constexpr double phi2_limit = 1.9496536;
constexpr double dlam2_limit = 0.0037319881;

// Leading constants of the series (the other coefficients are fitted and written in place):
// 0.9996 a, the easting per radian on the equator;
constexpr double easting_per_radian = 6375655.2;
// 0.9996 a (1 - e^2), the northing per radian of latitude at the equator;
constexpr double northing_per_radian = 6332500.47;
// 0.9996 a / 2, the first term of the northing's growth away from the central meridian.
constexpr double half_scaled_axis = 3187827.0;

}  // namespace

void tmzone(const projection& /*P*/, double phi, double dlam, double& X, double& Y) {
  X = no_data;
  Y = no_data;
  const double p = phi * phi;
  if (p > phi2_limit) return;
  const double l = dlam * dlam;
  if (l > dlam2_limit) return;

  // Series in P = phi^2 and L = dlam^2, written by Horner's rule from the highest power.
  const double t1 = p * (21431.67 + p * (-4179.269 + p * (359.981 - 13.267 * p)));
  const double t2 = p * (2114440.0 + p * (-414363.5 + p * (36344.6 - 1420.3 * p)));
  const double t3 = 1334935.0 + p * (-2356027.0 + p * (1371758.0 - 267852.0 * p));
  Y = phi * (northing_per_radian + t1 - l * (t2 - half_scaled_axis - l * t3));

  const double u1 = p * (-3166253.6 + p * (247800.26 + p * (-3569.65 + p * (-617.35 + 50.89 * p))));
  const double u2 = -1069479.0 + p * (2661562.0 + p * (-1785956.0 + p * (485045.0 - 52022.0 * p)));
  X = dlam * (easting_per_radian + u1 - l * u2);
}

}  // namespace mapconv
