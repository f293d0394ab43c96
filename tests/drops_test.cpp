// The account of dropped stations: the reason read off a prepared station, tallies of stretches
// of the input merged in their order, and the lines that a run ends with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mapconv/drops.h"
#include "mapconv/stations.h"

namespace {

using mapconv::drop_reason;
using mapconv::drop_tally;
using mapconv::preparation;
using mapconv::prepared;
using mapconv::station;

// Each reason from a station that prepare_station really drops: the reason is read off what the
// preparation leaves in the station.
TEST(Drops, ReasonOfEachDroppedStation) {
  const struct {
    const char* what;
    std::int32_t iproj;
    float sca;
    float lon, lat;
    drop_reason want;
  } cases[] = {
      {"north of 90", 1, 0.001f, 105, 90.5f, drop_reason::latitude},
      {"south of 90, under the zone projection", 2, 1, 105, -90.5f, drop_reason::latitude},
      {"beyond the zone's longitudes", 2, 1, 110, 40, drop_reason::outside_zone},
      {"beyond the zone's latitudes", 2, 1, 105, 81, drop_reason::outside_zone},
      {"outside the zone, no-data scaled beyond 32 bits", 2, 1e10f, 110, 40, drop_reason::outside_zone},
      {"inside the zone, x scaled beyond 1e15", 2, 1e12f, 107, 40, drop_reason::huge_x},
      {"polyconic x scaled beyond 1e15", 1, 1e12f, 100, 40, drop_reason::huge_x},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    preparation p;
    p.cm = -105;
    p.sca = c.sca;
    p.proj = mapconv::projection_of(c.iproj, 0.0, 0.0);
    station s;
    s.lon = c.lon;
    s.lat = c.lat;
    mapconv::projection_failure failure{};
    ASSERT_EQ(mapconv::prepare_station(p, s, failure), prepared::dropped);
    EXPECT_EQ(mapconv::why_dropped(p, s), c.want);
  }
}

// Stretches of the input tallied apart and merged in order give the tally of the whole input:
// the counts add up and the first station stays the earliest one, also when an earlier stretch
// had none of that reason.
TEST(Drops, StretchesMergeInTheirOrder) {
  const struct {
    drop_reason why;
    const char* name;
  } input[] = {{drop_reason::huge_x, "A"}, {drop_reason::latitude, "B"}, {drop_reason::huge_x, "C"},
               {drop_reason::outside_zone, "D"}, {drop_reason::latitude, "E"}, {drop_reason::outside_zone, "F"}};
  const auto tally_of = [&](std::size_t from, std::size_t to) {
    drop_tally t;
    for (std::size_t i = from; i < to; ++i) {
      char name[8] = {};
      name[0] = input[i].name[0];
      t.add(input[i].why, name, static_cast<std::int64_t>(i + 1));
    }
    return t;
  };
  const drop_tally whole = tally_of(0, 6);
  for (std::size_t cut1 = 0; cut1 <= 6; ++cut1) {
    for (std::size_t cut2 = cut1; cut2 <= 6; ++cut2) {
      drop_tally merged = tally_of(0, cut1);
      merged.merge(tally_of(cut1, cut2));
      merged.merge(tally_of(cut2, 6));
      for (drop_reason why : {drop_reason::latitude, drop_reason::outside_zone, drop_reason::huge_x}) {
        SCOPED_TRACE(testing::Message() << "cuts " << cut1 << " " << cut2 << " reason " << int(why));
        EXPECT_EQ(merged.of(why).count, whole.of(why).count);
        EXPECT_EQ(merged.of(why).record, whole.of(why).record);
        EXPECT_EQ(std::string(merged.of(why).name, 8), std::string(whole.of(why).name, 8));
      }
    }
  }
  EXPECT_EQ(whole.of(drop_reason::outside_zone).record, 4);
  EXPECT_FALSE(drop_tally().any());
}

// One line per reason met, in the order of the reasons; a name without its padding, none for a
// station without a name, an unprintable byte as "?".
TEST(Drops, LinesNameCountReasonAndFirstStation) {
  drop_tally t;
  const char nameless[8] = {};
  const char padded[8] = {'S', 'T', '\x01', '1', ' ', ' ', ' ', ' '};
  t.add(drop_reason::huge_x, nameless, 7);
  t.add(drop_reason::latitude, padded, 9);
  t.add(drop_reason::latitude, nameless, 12);
  const std::vector<std::string> lines = mapconv::drop_lines(t, "in.txt");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "2 stations dropped: latitude beyond 90 degrees; the first: ST?1, record 9 of in.txt. Check the "
            "order of longitude and latitude in the records and in ifmt, and dcon.");
  EXPECT_EQ(lines[1],
            "1 station dropped: x beyond 1e15 after sca, taken as no data; the first: record 7 of in.txt. "
            "Check sca and the longitudes.");
}

}  // namespace
