// Projection dispatch: degrees to radians, the table of kinds, scaling, and the check that the
// routine's arithmetic stayed finite.
#include "mapconv/projections/project.h"

#include <cfenv>

#include "mapconv/projections/routines.h"

namespace mapconv {
namespace {

// Degrees to radians as stored, slightly below pi/180 (0.017453292519943295).
constexpr double radians_per_degree = 0.0174532925199433;

// The floating-point failures that end a run. Inexact and underflow results are ordinary.
constexpr int failure_flags = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;

struct kind {
  std::int32_t iproj;
  routine forward;
};

// The kinds of projection, one entry per value of iproj from 1 to 9; any other value is the
// polyconic.
constexpr kind kinds[] = {
    {1, polyconic},    //
    {2, tmzone},       //
    {3, mercator},     //
    {4, lambert},      //
    {5, albers},       // 29.5 and 45.5 degrees
    {6, albers},       // 55 and 65 degrees
    {7, albers},       // 8 and 18 degrees
    {8, polarstereo},  //
    {9, tmsphere},     //
};
constexpr std::int32_t kind_count = sizeof kinds / sizeof kinds[0];

constexpr bool kinds_in_order() {
  for (std::int32_t i = 0; i < kind_count; ++i)
    if (kinds[i].iproj != i + 1) return false;
  return true;
}
static_assert(kinds_in_order(), "the table of kinds is indexed by iproj - 1");

[[noreturn]] void fail_with(int raised) {
  if (raised & FE_DIVBYZERO) throw projection_failure{"division by zero"};
  if (raised & FE_INVALID)
    throw projection_failure{"invalid operation (logarithm or square root out of domain)"};
  throw projection_failure{"overflow"};
}

}  // namespace

routine routine_of(std::int32_t iproj) {
  if (iproj < 1 || iproj > kind_count) return polyconic;
  return kinds[iproj - 1].forward;
}

void project(const float& lat, const float& lon, float& x, float& y, const float& cm,
             const float& sca, const std::int32_t& iproj) {
  const double phi = static_cast<double>(lat) * radians_per_degree;
  // The difference of the two singles is exact in double; it is used as it comes, never
  // brought into +-180 degrees.
  const double dlam = (static_cast<double>(lon) - static_cast<double>(cm)) * radians_per_degree;

  // Clearing the flags costs far more than testing them, so they are cleared only when some
  // earlier arithmetic of the run left one of them raised.
  if (std::fetestexcept(failure_flags) != 0) std::feclearexcept(failure_flags);

  double X = 0.0;
  double Y = 0.0;
  routine_of(iproj)(phi, dlam, X, Y);
  int raised = std::fetestexcept(failure_flags);
  if (raised != 0) fail_with(raised);

  // x and y are stored before the flags are tested again, so the scaling is done by then.
  const double s = sca;
  x = static_cast<float>(X * s);
  y = static_cast<float>(Y * s);
  raised = std::fetestexcept(failure_flags);
  if (raised == 0) return;
  // The no-data value scaled beyond the 32-bit range stays a no-data value (infinite), which
  // the station preparation drops like any other.
  if (X == no_data && Y == no_data) {
    std::feclearexcept(failure_flags);
    return;
  }
  fail_with(raised);
}

}  // namespace mapconv
