// The coordinate system of a mapconv run, as a GIS reads it: one table of the nine projection
// kinds, from which both the WKT of the run's .prj sidecar and the PROJ string of the kind are
// made, and the writer that puts the sidecar beside a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "recio/exact_math.h"

namespace mapconv::crs {

// What a run's plane coordinates depend on, as the run used them.
struct run_values {
  std::int32_t iproj = 0;      // any value outside 1 to 9 is the polyconic
  float baslat = 0.0f;         // base latitude, degrees
  float cm = 0.0f;             // central meridian, degrees, signed by ieast
  float phi1 = 33.0f;          // the Lambert's standard parallels in degrees, after the set-up's
  float phi2 = 45.0f;          // fallback to 33 and 45
  float sca = 0.001f;          // output units per metre
  float base_northing = 0.0f;  // the y of the base point, in output units
};

// The texts that stand in a coordinate system's parameters: numbers for a run, or the README's
// placeholders (LAT0, LON0, PHI1, PHI2, N) for the table of kinds.
struct parameter_texts {
  std::string lat0, lon0, phi1, phi2;
  std::string pole;            // 90 or -90: the polar stereographic's aspect
  std::string false_northing;  // in the output unit (WKT)
  std::string y0_metres;       // the same in metres (PROJ), "" when it is 0
  std::string unit_name;       // kilometre, metre, or unknown
  std::string unit_metres;     // metres per output unit, as a number text
  std::string proj_units;      // +units=km, +units=m or +to_meter=...
};

// The parameter texts of a run. Nothing when the run's plane has no coordinate system a GIS can
// hold: a scale factor that is zero, negative or not finite.
std::optional<parameter_texts> texts_of(const run_values& v);

// The README's form of a kind's texts: LAT0, LON0, PHI1, PHI2 and -N (the base northing's
// negative, for the kinds whose origin is fixed) stand for the run's values, in kilometres.
parameter_texts placeholders(int kind);

// The kind's row of the table (1 to 9), as iproj selects it.
int kind_of(std::int32_t iproj);

// One line of WKT (version 1, the dialect GDAL writes): the projected coordinate system of the
// kind with the texts given.
std::string wkt(int kind, const parameter_texts& t);

// The PROJ string of the kind with the texts given.
std::string proj_string(int kind, const parameter_texts& t);

// The label of the kind in the README's table, as "1 polyconic".
std::string_view label(int kind);

// The name of the sidecar that holds the coordinate system of the file `name`: the name with
// its extension (the part after the last dot of its last component) replaced by .prj, or .prj
// added when it has none. Nothing when the file itself is a .prj (any letter case).
std::optional<std::string> sidecar_name(std::string_view name);

// Writes `text` as the file `name` whole: into a temporary beside it, then renamed over it, so
// that no reader ever sees half a file. On failure the temporary is removed and the reason
// comes back; an older file under the name is then removed when it can be, since it would
// describe another run. Throws nothing.
std::optional<std::string> replace_file(const std::string& name, std::string_view text);

// The whole text of a file, nothing when it cannot be read or holds more than `limit` bytes.
std::optional<std::string> read_file(const std::string& name, std::size_t limit);

}  // namespace mapconv::crs
