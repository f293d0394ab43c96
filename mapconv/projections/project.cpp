// Projection dispatch: the table of kinds and their set-ups, degrees to radians, scaling, and
// the check that the routine's arithmetic stayed finite.
#include "mapconv/projections/project.h"

#include <cfenv>
#include <cmath>

#include "mapconv/projections/polyconic.h"
#include "mapconv/projections/routines.h"

namespace mapconv {
namespace {

// Degrees to radians as stored, slightly below pi/180 (0.017453292519943295).
constexpr double radians_per_degree = 0.0174532925199433;

// The floating-point failures that end a run. Inexact and underflow results are ordinary.
constexpr int failure_flags = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;

// A kind's set-up: completes the projection object with the constants of its routine.
using setup = void (*)(projection& P, double phi1, double phi2);

struct kind {
  std::int32_t iproj;
  routine forward;
  failure_check check;
  setup set_up;  // none for the kinds without constants
};

// The kinds of projection, one entry per value of iproj from 1 to 9; any other value is the
// polyconic.
constexpr kind kinds[] = {
    {1, polyconic, failure_check::finite_result, nullptr},
    {2, tmzone, failure_check::finite_result, nullptr},
    {3, mercator, failure_check::flags, nullptr},
    {4, lambert, failure_check::flags, lambertset},
    {5, albers, failure_check::flags, albersset},  // 29.5 and 45.5 degrees
    {6, albers, failure_check::flags, albersset},  // 55 and 65 degrees
    {7, albers, failure_check::flags, albersset},  // 8 and 18 degrees
    {8, polarstereo, failure_check::flags, nullptr},
    {9, tmsphere, failure_check::flags, nullptr},
};
constexpr std::int32_t kind_count = sizeof kinds / sizeof kinds[0];

constexpr bool kinds_in_order() {
  for (std::int32_t i = 0; i < kind_count; ++i)
    if (kinds[i].iproj != i + 1) return false;
  return true;
}
static_assert(kinds_in_order(), "the table of kinds is indexed by iproj - 1");

const kind& kind_of(std::int32_t iproj) {
  if (iproj < 1 || iproj > kind_count) return kinds[0];
  return kinds[iproj - 1];
}

projection_failure failure_of(int raised) {
  if (raised & FE_DIVBYZERO) return {"division by zero"};
  if (raised & FE_INVALID) return {"invalid operation (logarithm or square root out of domain)"};
  return {"overflow"};
}

bool finite(float x, float y) { return std::isfinite(x) && std::isfinite(y); }

// Whether a failure flag is raised. On x86-64 all double arithmetic, the mathematical library's
// included, runs on the SSE unit, whose flags are the low bits of its control and status
// register: reading that register alone costs a fraction of the library call, which also
// reads the x87 unit's flags. Elsewhere the library call decides.
#if defined(__x86_64__) && defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
// The register's flag bits: invalid operation (bit 0), division by zero (bit 2), overflow (bit 3).
constexpr unsigned sse_failure_bits = 0x01u | 0x04u | 0x08u;
inline bool failure_raised() { return (__builtin_ia32_stmxcsr() & sse_failure_bits) != 0; }
#else
inline bool failure_raised() { return std::fetestexcept(failure_flags) != 0; }
#endif

// One projection and its scaling, each result rounded once to 32 bits. x and y are the caller's
// variables, so the arithmetic is done before any later test of the flags.
void project_scaled(const projection& P, double phi, double dlam, double s, float& x, float& y) {
  double X = 0.0;
  double Y = 0.0;
  P.forward(P, phi, dlam, X, Y);
  x = static_cast<float>(X * s);
  y = static_cast<float>(Y * s);
}

// The point has no finite result or a failure flag is raised, possibly one left over from
// earlier arithmetic of the thread. The point is projected again with the flags cleared (the
// routines keep nothing between points, so the second pass repeats the first) to find out.
projection_failure recheck(const projection& P, double phi, double dlam, double s, float& x, float& y) {
  std::feclearexcept(failure_flags);
  double X = 0.0;
  double Y = 0.0;
  P.forward(P, phi, dlam, X, Y);
  int raised = std::fetestexcept(failure_flags);
  if (raised != 0) return failure_of(raised);
  // Without a flag the routine's result can still be unusable: a latitude or longitude that
  // was itself infinite or not a number.
  if (!std::isfinite(X) || !std::isfinite(Y)) return failure_of(std::isnan(X) || std::isnan(Y) ? FE_INVALID : FE_OVERFLOW);
  // The no-data value scaled beyond the 32-bit range stays a no-data value (infinite), which
  // the station preparation drops like any other.
  x = static_cast<float>(X * s);
  y = static_cast<float>(Y * s);
  if (X == no_data && Y == no_data) {
    std::feclearexcept(failure_flags);
    return {};
  }
  raised = std::fetestexcept(failure_flags);
  if (raised != 0 || !finite(x, y)) return failure_of(FE_OVERFLOW);
  return {};
}

}  // namespace

projection projection_of(std::int32_t iproj, double phi1, double phi2) {
  const kind& k = kind_of(iproj);
  projection P;
  P.iproj = k.iproj;
  P.forward = k.forward;
  P.check = k.check;
  if (k.set_up != nullptr) k.set_up(P, phi1, phi2);
  return P;
}

projection_failure project(const projection& P, float lat, float lon, float& x, float& y, float cm, float sca) {
  const double phi = static_cast<double>(lat) * radians_per_degree;
  // The difference of the two singles is exact in double; it is used as it comes, never
  // brought into +-180 degrees.
  const double dlam = (static_cast<double>(lon) - static_cast<double>(cm)) * radians_per_degree;

  if (P.forward == polyconic) {
    // The default kind, evaluated in place: the same arithmetic as the routine, without a call.
    double X = 0.0;
    double Y = 0.0;
    polyconic_point(phi, dlam, X, Y);
    x = static_cast<float>(X * sca);
    y = static_cast<float>(Y * sca);
    if (finite(x, y)) return {};
    return recheck(P, phi, dlam, sca, x, y);
  }
  project_scaled(P, phi, dlam, sca, x, y);
  // Testing the flags is the costly part of a point, so the fast path tests them once: when
  // none is raised, neither this point nor anything before it failed.
  const bool sound = P.check == failure_check::finite_result ? finite(x, y) : !failure_raised() && finite(x, y);
  if (sound) return {};
  return recheck(P, phi, dlam, sca, x, y);
}

}  // namespace mapconv
