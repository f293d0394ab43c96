// accuracy_points KIND LAT0 LAT1 DLAT DLAM0 DLAM1 DDLAM
// Prints, for every point of the grid of latitudes LAT0..LAT1 (step DLAT) and longitude
// differences DLAM0..DLAM1 (step DDLAM), all in degrees, the line
//   dlam lat X Y
// with X and Y in metres from the projection routine of kind KIND (the iproj of a command file),
// before any scaling and before the 32-bit rounding of the program's results, so that what is
// measured is the projection alone. The angle is turned into radians by the program's own factor.
// Kind 4 is set up with the default standard parallels 33 and 45 (the driver's degree factor),
// kinds 5 to 7 with their built-in conics. Used by bench/accuracy.sh.
#include <cstdio>
#include <cstdlib>

#include "mapconv/projections/project.h"

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: accuracy_points KIND LAT0 LAT1 DLAT DLAM0 DLAM1 DDLAM\n");
    return 2;
  }
  const int kind = std::atoi(argv[1]);
  double v[6];
  for (int i = 0; i < 6; ++i) v[i] = std::atof(argv[2 + i]);
  if (v[2] <= 0 || v[5] <= 0) return 2;
  const mapconv::projection proj = mapconv::projection_of(kind, 33.0 * 0.0174532925, 45.0 * 0.0174532925);
  const double rad = 0.0174532925199433;
  // Counted steps, so that the grid's end points are met exactly.
  const long nlat = static_cast<long>((v[1] - v[0]) / v[2] + 0.5);
  const long nlam = static_cast<long>((v[4] - v[3]) / v[5] + 0.5);
  for (long i = 0; i <= nlat; ++i) {
    const double lat = v[0] + static_cast<double>(i) * v[2];
    for (long j = 0; j <= nlam; ++j) {
      const double dlam = v[3] + static_cast<double>(j) * v[5];
      double X = 0, Y = 0;
      mapconv::forward(proj, lat * rad, dlam * rad, X, Y);
      std::printf("%.6f %.6f %.4f %.4f\n", dlam, lat, X, Y);
    }
  }
  return 0;
}
