// The station record kinds: reading a station of the input kind into the working station
// record, preparing and projecting it, and writing it as the output kind.
//   1 bin lon,lat,z          unformatted, 12-byte records
//   2 bin post               unformatted, 40-byte records: name, lon, lat, six values
//   3 formatted lon,lat,z    text under ifmt / ofmt
//   4 formatted ascii post   text under ifmt / ofmt: name, lon, lat, ianom values
//   5 formatted deg&min      text under ifmt, input only: name, lat deg, lat min, lon deg,
//                            lon min, ianom values
#pragma once

#include <cstdint>

#include "mapconv/drops.h"
#include "mapconv/projections/project.h"
#include "recio/format.h"
#include "recio/items.h"
#include "recio/layouts.h"

namespace mapconv {

// The six values of a post record.
inline constexpr int value_count = recio::layouts::post_values_written;

// The working station record, kept for the whole run; each read overwrites only the fields
// its kind reads.
struct station {
  char name[recio::layouts::station_name_bytes] = {0, 0, 0, 0, 0, 0, 0, 0};
  float lon = 0.0f;
  float lat = 0.0f;
  float latmin = 0.0f;  // kind 5 only
  float lonmin = 0.0f;  // kind 5 only
  float z = 0.0f;
  float values[value_count] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  float x = 0.0f;
  float y = 0.0f;
};

// How stations are read and written during one run. The text kinds' formats are compiled once
// for the run: compiling a format text gives the same items every time.
struct record_kinds {
  recio::unit input = 10;
  recio::unit output = 11;
  std::int32_t irec = 2;
  std::int32_t jrec = 2;
  std::int32_t ianom = 1;  // values in a text post record (none when 0 or negative)
  std::int32_t janom = 2;  // the value that becomes z, 1 to 6
  recio::format ifmt;
  recio::format ofmt;
};

enum class read_outcome { station, end_of_data };
enum class prepared { kept, dropped, failed };
enum class angle_unit { degrees, scaled };

// What the preparation of every station shares.
struct preparation {
  float lonsign = -1.0f;   // -1 west, +1 east
  angle_unit unit = angle_unit::degrees;
  float factor = 1.0f;     // minutes or seconds of arc to degrees
  float cm = 0.0f;         // central meridian, degrees, signed like the longitudes
  float sca = 0.001f;
  projection proj = projection_of(0, 0.0, 0.0);  // the run's projection, set up once
  float base_northing = 0.0f;
};

// Reads one station of kind irec; a record that cannot be read ends the run.
read_outcome read_station(const record_kinds& k, station& s);

// Signs, scales and projects the station; drops one beyond 90 degrees of latitude or with the
// no-data x. A station whose projection fails is `failed`, with the failure in `failure`.
prepared prepare_station(const preparation& p, station& s, projection_failure& failure);

// Writes one station of kind jrec.
void write_station(const record_kinds& k, const station& s);

// The stations of one run, counted as they are converted, and the account of those dropped.
struct station_counts {
  std::int64_t inputs = 0;
  std::int64_t outputs = 0;
  drop_tally drops;
};

// Called with a station's projection failure and the station's number; it ends the run (it
// must not return).
using station_failure = void (*)(const projection_failure& f, std::int64_t station);

// Every station of the input: read, prepared and projected, and written unless dropped. The
// stations are read a batch at a time and then prepared one after the other, so that the
// projections of neighbouring stations overlap in the processor; the results and the records
// are those of one station at a time. A station whose projection fails goes to `failed` after
// every kept station before it is written; a record that cannot be read ends the run (its
// failure passes through) after every station before it is converted. With a device for input
// or output the stations go one at a time, so that a console dialogue keeps its order.
station_counts convert_stations(const record_kinds& k, const preparation& p, station_failure failed);

}  // namespace mapconv
