// The station record kinds: preparation (sign, unit, latitude limit, no-data drop, northing)
// and the reads that fill the working station record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "mapconv/projections/project.h"
#include "mapconv/stations.h"
#include "recio/errors.h"
#include "recio/files.h"
#include "recio/format.h"
#include "recio/run.h"
#include "record_bytes.h"
#include "support.h"

namespace {

using mapconv::angle_unit;
using mapconv::prepared;
using mapconv::preparation;
using mapconv::station;

// The limit that a projected value given to 0.1 m must meet as a 32-bit result: the table's
// rounding plus `ulps` units in the last place of the single.
double tolerance(double v, int ulps = 1) {
  const float f = static_cast<float>(std::fabs(v));
  return 0.05 + ulps * static_cast<double>(std::nextafter(f, INFINITY) - f);
}

// Every case at sca 1 with a base northing of 1000 m; the central meridian is 75 degrees with
// the longitude sign. X and Y are the projected metres of the point (latitude, longitude minus
// central meridian) as the projections' value tables give them, NAN where the case does not
// look at them; a longitude equal to the central meridian gives x = 0 under every kind.
TEST(Stations, PreparationSignsScalesDropsAndProjects) {
  const struct {
    float lonsign;
    angle_unit unit;
    float factor;
    std::int32_t iproj;
    float lon, lat;
    prepared outcome;
    float want_lon, want_lat;
    double X, Y;
  } cases[] = {
      // The longitude takes the run's sign whatever it was read with; the latitude keeps its own.
      {-1, angle_unit::degrees, 1, 1, 79, 40, prepared::kept, -79, 40, -341469.8, 4436981.9},
      {-1, angle_unit::degrees, 1, 1, -79, 40, prepared::kept, -79, 40, -341469.8, 4436981.9},
      {1, angle_unit::degrees, 1, 1, -78, -33, prepared::kept, 78, -33, 280327.8, -3656554.2},
      {1, angle_unit::degrees, 1, 1, 78, -33, prepared::kept, 78, -33, 280327.8, -3656554.2},
      // Minutes of arc at the single-precision 1/60.
      {-1, angle_unit::scaled, 0.016666668f, 1, 4500, 2700, prepared::kept, -75.0000076f, 45.0000038f, NAN, NAN},
      // The latitude limit: exactly 90 stays (after the unit factor), beyond it is dropped.
      {-1, angle_unit::degrees, 1, 1, 75, 90, prepared::kept, -75, 90, 0.0, NAN},
      {-1, angle_unit::degrees, 1, 1, 75, -90, prepared::kept, -75, -90, 0.0, NAN},
      {-1, angle_unit::degrees, 1, 1, 75, 90.5f, prepared::dropped, -75, 90.5f, NAN, NAN},
      {-1, angle_unit::degrees, 1, 1, 75, -90.5f, prepared::dropped, -75, -90.5f, NAN, NAN},
      {-1, angle_unit::scaled, 0.016666668f, 1, 0, 5400, prepared::dropped, -0.0f, 90.0000076f, NAN, NAN},
      // The transverse Mercator zone: inside it projected, outside it the no-data x drops it.
      {-1, angle_unit::degrees, 1, 2, 78, 45, prepared::kept, -78, 45, -236453.0, 4987112.4},
      {-1, angle_unit::degrees, 1, 2, 85, 45, prepared::dropped, -85, 45, NAN, NAN},
      {-1, angle_unit::degrees, 1, 2, 75, 81, prepared::dropped, -75, 81, NAN, NAN},
      // A conic through the constants its set-up gave.
      {-1, angle_unit::degrees, 1, 5, 79, 40, prepared::kept, -79, 40, -338399.6, -8035041.1},
      {-1, angle_unit::degrees, 1, 6, 65, 60, prepared::kept, -65, 60, 553815.6, -3650107.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lon << " " << c.lat << " iproj " << c.iproj);
    preparation p;
    p.lonsign = c.lonsign;
    p.unit = c.unit;
    p.factor = c.factor;
    p.cm = 75.0f * c.lonsign;
    p.sca = 1.0f;
    p.proj = mapconv::projection_of(c.iproj, 0.0, 0.0);
    p.base_northing = 1000.0f;
    station s;
    s.lon = c.lon;
    s.lat = c.lat;
    mapconv::projection_failure failure{};
    EXPECT_EQ(mapconv::prepare_station(p, s, failure), c.outcome);
    EXPECT_EQ(s.lon, c.want_lon);
    EXPECT_EQ(s.lat, c.want_lat);
    if (!std::isnan(c.X)) {
      EXPECT_NEAR(s.x, c.X, tolerance(c.X));
    }
    if (!std::isnan(c.Y)) {
      EXPECT_NEAR(s.y, c.Y - 1000.0, tolerance(c.Y, 2)) << "y is referred to the base northing";
    }
  }
}

// A projection that fails is the station's outcome, with its condition; nothing is written.
TEST(Stations, PreparationGivesTheProjectionFailure) {
  preparation p;
  p.lonsign = 1.0f;
  p.cm = 0.0f;
  p.proj = mapconv::projection_of(9, 0.0, 0.0);
  station s;
  s.lon = 90.0f;  // on the equator 90 degrees from the central meridian
  s.lat = 0.0f;
  mapconv::projection_failure failure{};
  EXPECT_EQ(mapconv::prepare_station(p, s, failure), prepared::failed);
  EXPECT_STREQ(failure.condition, "division by zero");
}

// The body run in-process reads every station of the file "in" under `kinds` into `read`.
mapconv::record_kinds kinds;
std::vector<station> read;
void read_all() {
  read.clear();
  recio::open_file(10, "in", kinds.irec <= 2 ? recio::form::unformatted : recio::form::text,
                   recio::status::existing);
  station s;
  while (mapconv::read_station(kinds, s) == mapconv::read_outcome::station) read.push_back(s);
  recio::stop_run();
}

// Writes `bytes` as the file "in" in `dir` and reads it there under kinds that `set` fills in
// from their defaults.
testsupport::run_result read_in(const testsupport::scratch_dir& dir, const std::string& bytes,
                                void (*set)(mapconv::record_kinds&)) {
  testsupport::write_file(dir / "in", bytes);
  kinds = {};
  set(kinds);
  return testsupport::run_in_process(read_all, "", {}, dir.path().string());
}

TEST(Stations, ReadsFillOnlyWhatTheirKindHolds) {
  testsupport::scratch_dir dir;
  // A 16-byte kind 1 record gives its first 12 bytes; z becomes value 1 as well.
  auto r = read_in(dir, recordbytes::record_file({recordbytes::reals({1, 2, 3, 4}), recordbytes::reals({5, 6, 7})}),
                   [](mapconv::record_kinds& k) { k.irec = 1; });
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].lon, 1.0f);
  EXPECT_EQ(read[0].z, 3.0f);
  EXPECT_EQ(read[1].values[0], 7.0f);
  EXPECT_EQ(std::memcmp(read[1].name, "\0\0\0\0\0\0\0\0", 8), 0) << "no name in this kind";

  // Kind 4 with no values reads name, longitude and latitude; z is value janom, still 0.
  r = read_in(dir, "STA1      -75.5     40.25\r\n", [](mapconv::record_kinds& k) {
    k.irec = 4;
    k.ianom = 0;
    k.janom = 2;
    k.ifmt = recio::compile_format("(a8,2f10.2)");
  });
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(std::string(read[0].name, 8), "STA1    ");
  EXPECT_EQ(read[0].lon, -75.5f);
  EXPECT_EQ(read[0].lat, 40.25f);
  EXPECT_EQ(read[0].z, 0.0f);

  // Kind 5: degrees and minutes, latitude first; the minutes keep their own sign, the latitude
  // degrees theirs, the longitude degrees count by magnitude. Its minutes factor is the single
  // 0.01666667 (0x1.111114p-6), not the 1/60 of the unit rules (0x1.111112p-6): 59 minutes are
  // 0x1.f7777cp-1 degrees under it and would be 0x1.f7777ap-1 under 1/60.
  r = read_in(dir,
              "A         45.0  30.0 -75.0  30.0   9.0\n"
              "B        -45.0  30.0  75.0   0.0   8.0\n"
              "C          0.0  59.0   0.0 -30.0   7.0\n",
              [](mapconv::record_kinds& k) {
                k.irec = 5;
                k.ianom = 1;
                k.janom = 1;
                k.ifmt = recio::compile_format("(a8,5f6.1)");
              });
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(read.size(), 3u);
  const struct {
    float lat, lon, z;
  } kind5[] = {{45.5f, 75.5f, 9.0f}, {-44.5f, 75.0f, 8.0f}, {0x1.f7777cp-1f, -0x1.000002p-1f, 7.0f}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(read[i].lat, kind5[i].lat) << i;
    EXPECT_EQ(read[i].lon, kind5[i].lon) << i;
    EXPECT_EQ(read[i].z, kind5[i].z) << i;
  }
  EXPECT_EQ(std::string(read[2].name, 8), "C       ");
}

// Conversion in batches against one station at a time: the bodies below convert the kind 1 file
// "in" to "out" under the spherical transverse Mercator (a point 90 degrees from the central
// meridian on the equator has no projection), and a projection failure ends the run with the
// station's number.
mapconv::preparation batch_prep;

[[noreturn]] void failed_at(const mapconv::projection_failure& f, std::int64_t station) {
  throw recio::run_abort(std::string(f.condition) + " at station " + std::to_string(station));
}

void open_batch_files() {
  kinds = {};
  kinds.irec = 1;
  kinds.jrec = 1;
  batch_prep = {};
  batch_prep.proj = mapconv::projection_of(9, 0.0, 0.0);
  batch_prep.sca = 1.0f;
  recio::open_file(10, "in", recio::form::unformatted, recio::status::existing);
  recio::open_file(11, "out", recio::form::unformatted, recio::status::existing_or_new);
}

void convert_in_batches() {
  open_batch_files();
  mapconv::convert_stations(kinds, batch_prep, failed_at);
  recio::stop_run();
}

void convert_one_at_a_time() {
  open_batch_files();
  station st;
  std::int64_t inputs = 0;
  while (mapconv::read_station(kinds, st) == mapconv::read_outcome::station) {
    ++inputs;
    mapconv::projection_failure failure{};
    const prepared kept = mapconv::prepare_station(batch_prep, st, failure);
    if (kept == prepared::failed) failed_at(failure, inputs);
    if (kept == prepared::kept) mapconv::write_station(kinds, st);
  }
  recio::stop_run();
}

TEST(Stations, BatchesConvertAsOneStationAtATime) {
  // Stations of 150: every seventh beyond the pole (dropped); singular points and a record too
  // short to read at the given station numbers (0: none).
  const struct {
    int singular;
    int singular_too;
    int short_record;
  } cases[] = {{0, 0, 0}, {100, 0, 0}, {3, 0, 0}, {64, 65, 0}, {0, 0, 130}, {66, 0, 70}, {0, 0, 1}, {150, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "singular " << c.singular << ", " << c.singular_too << ", short "
                                    << c.short_record);
    std::vector<std::string> records;
    for (int i = 1; i <= 150; ++i) {
      if (i == c.short_record) {
        records.push_back(recordbytes::reals({1, 2}));
        continue;
      }
      const bool singular = i == c.singular || i == c.singular_too;
      const float lat = singular ? 0.0f : i % 7 == 0 ? 95.0f : 0.25f * static_cast<float>(i % 80);
      const float lon = singular ? 90.0f : 0.5f * static_cast<float>(i % 60);
      records.push_back(recordbytes::reals({lon, lat, static_cast<float>(i)}));
    }
    testsupport::scratch_dir batched;
    testsupport::scratch_dir single;
    testsupport::write_file(batched / "in", recordbytes::record_file(records));
    testsupport::write_file(single / "in", recordbytes::record_file(records));
    const auto b = testsupport::run_in_process(convert_in_batches, "", {}, batched.path().string());
    const auto s1 = testsupport::run_in_process(convert_one_at_a_time, "", {}, single.path().string());
    EXPECT_EQ(b.status, s1.status);
    EXPECT_EQ(b.err, s1.err);
    EXPECT_EQ(b.out, s1.out);
    EXPECT_EQ(testsupport::read_file(batched / "out"), testsupport::read_file(single / "out"));
    if (c.singular != 0) {
      EXPECT_NE(b.err.find("at station " + std::to_string(c.singular)), std::string::npos) << b.err;
    }
  }
}

}  // namespace
