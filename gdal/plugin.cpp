// The plugin's entry: GDAL loads gdal_StdGrid.so from its plugin folder (or GDAL_DRIVER_PATH) and
// calls GDALRegister_StdGrid, which registers both drivers.
#include "gdal/drivers.h"

#ifndef SUITE_GDAL_EXPORT
#define SUITE_GDAL_EXPORT
#endif

extern "C" SUITE_GDAL_EXPORT void GDALRegister_StdGrid();

extern "C" SUITE_GDAL_EXPORT void GDALRegister_StdGrid() {
  suitegdal::register_grid_driver();
  suitegdal::register_station_driver();
}
