// Polyconic projection of the Clarke 1866 ellipsoid: the routine of kind 1 and of unknown kinds.
#include "mapconv/projections/polyconic.h"

namespace mapconv {

void polyconic(double phi, double dlam, double& X, double& Y) { polyconic_point(phi, dlam, X, Y); }

}  // namespace mapconv
