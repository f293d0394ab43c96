// Polyconic projection of the Clarke 1866 ellipsoid: the routine of kind 1 and of unknown kinds.
// Its series are in polyconic.h, inline, so that project evaluates the default kind in place.
#include "mapconv/projections/polyconic.h"

#include "mapconv/projections/routines.h"

namespace mapconv {

void polyconic(const projection& /*P*/, double phi, double dlam, double& X, double& Y) {
  polyconic_point(phi, dlam, X, Y);
}

}  // namespace mapconv
