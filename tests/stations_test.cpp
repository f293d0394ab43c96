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

TEST(Stations, PreparationSignsScalesAndDrops) {
  const struct {
    float lonsign;
    angle_unit unit;
    float factor;
    std::int32_t iproj;
    float lon, lat;
    prepared outcome;
    float want_lon, want_lat;
  } cases[] = {
      {-1, angle_unit::degrees, 1, 0, 75, 45, prepared::kept, -75, 45},
      {-1, angle_unit::degrees, 1, 0, -75, -45, prepared::kept, -75, -45},
      {1, angle_unit::degrees, 1, 0, -75, 45, prepared::kept, 75, 45},
      {-1, angle_unit::scaled, 0.016666668f, 0, 4500, 2700, prepared::kept, -75.0000076f, 45.0000038f},
      {-1, angle_unit::degrees, 1, 0, 75, 90, prepared::kept, -75, 90},
      {-1, angle_unit::degrees, 1, 0, 75, 90.5f, prepared::dropped, -75, 90.5f},
      {-1, angle_unit::degrees, 1, 0, 75, -90.5f, prepared::dropped, -75, -90.5f},
      {-1, angle_unit::scaled, 0.016666668f, 0, 0, 5400, prepared::dropped, -0.0f, 90.0000076f},
      {-1, angle_unit::degrees, 1, 2, 85, 45, prepared::dropped, -85, 45},  // outside the zone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lon << " " << c.lat << " iproj " << c.iproj);
    preparation p;
    p.lonsign = c.lonsign;
    p.unit = c.unit;
    p.factor = c.factor;
    p.cm = 75.0f * c.lonsign;
    p.sca = 1.0f;
    p.iproj = c.iproj;
    p.base_northing = 1000.0f;
    station s;
    s.lon = c.lon;
    s.lat = c.lat;
    EXPECT_EQ(mapconv::prepare_station(p, s), c.outcome);
    EXPECT_EQ(s.lon, c.want_lon);
    EXPECT_EQ(s.lat, c.want_lat);
    if (c.outcome == prepared::kept) {
      float x = 0, y = 0;
      mapconv::project(c.want_lat, c.want_lon, x, y, p.cm, p.sca, p.iproj);
      EXPECT_EQ(s.x, x);
      EXPECT_EQ(s.y, y - 1000.0f) << "y is referred to the base northing";
    }
  }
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

  // Kind 5: degrees and minutes, latitude first, with its own minutes factor.
  r = read_in(dir, "A         45.0  30.0 -75.0  30.0   9.0\nB        -45.0  30.0  75.0   0.0   8.0\n",
              [](mapconv::record_kinds& k) {
                k.irec = 5;
                k.ianom = 1;
                k.janom = 1;
                k.ifmt = recio::compile_format("(a8,5f6.1)");
              });
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].lat, 45.0f + 30.0f * 0.01666667f);
  EXPECT_EQ(read[0].lon, 75.0f + 30.0f * 0.01666667f);
  EXPECT_EQ(read[0].z, 9.0f);
  EXPECT_EQ(read[1].lat, -45.0f + 30.0f * 0.01666667f);
  EXPECT_EQ(read[1].lon, 75.0f);
  EXPECT_NE(0.01666667f, 0.016666668f) << "the kind 5 factor is its own constant";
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
  batch_prep.iproj = 9;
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
    prepared kept = prepared::dropped;
    try {
      kept = mapconv::prepare_station(batch_prep, st);
    } catch (const mapconv::projection_failure& f) {
      failed_at(f, inputs);
    }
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
