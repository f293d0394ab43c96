// The two drivers of the plugin: standard grid files as rasters, station files (post and point
// files) as vector layers. Registering is idempotent; each driver keeps no state of its own
// beyond what GDAL's driver manager holds.
#pragma once

namespace suitegdal {

inline constexpr const char* grid_driver_name = "StdGrid";
inline constexpr const char* station_driver_name = "StationRec";

void register_grid_driver();
void register_station_driver();

}  // namespace suitegdal
