// Shared piece of the GDAL drivers' fuzz targets: the two drivers registered alone, quietly.
#pragma once

#include "cpl_conv.h"
#include "cpl_error.h"
#include "gdal/drivers.h"

namespace fuzzsupport {

// The grid and station drivers, without plugins from the machine and without .aux.xml files
// beside the inputs; errors, which most inputs make, are not printed.
inline int register_drivers_quietly() {
  CPLSetConfigOption("GDAL_DRIVER_PATH", "disable");
  CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
  CPLSetErrorHandler(CPLQuietErrorHandler);
  suitegdal::register_grid_driver();
  suitegdal::register_station_driver();
  return 0;
}

}  // namespace fuzzsupport
