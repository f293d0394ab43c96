/*
 * Finds the reason a station was dropped, tallies drops by reason and words the tally for the
 * user. why_dropped infers the reason from what the projection step left in the station, and add
 * and merge keep a count and the earliest station for each reason. drop_lines then turns each
 * reason met into one sentence.
 */
#include "mapconv/drops.h"

#include <cmath>
#include <cstring>

#include "mapconv/projections/project.h"
#include "mapconv/stations.h"

namespace mapconv {
namespace {

constexpr std::int32_t zone_projection = 2;

struct reason_text {
  std::string_view what;  // the reason
  std::string_view hint;  // what to look at
};

// Indexed by the value of drop_reason, so the rows must stay in the enum's order.
constexpr reason_text texts[drop_reason_count] = {
    {"latitude beyond 90 degrees",
     "Check the order of longitude and latitude in the records and in ifmt, and dcon."},
    {"outside the transverse Mercator zone (3.5 degrees of longitude either side of cm, latitudes to 80 "
     "degrees)",
     "Check cm and ieast, or choose another iproj."},
    {"x beyond 1e15 after sca, taken as no data", "Check sca and the longitudes."},
};

// The station's name as a report shows it: without the blanks and zero bytes that pad it, a
// byte that is not printable shown as "?". Empty for the stations of kinds 1 and 3, which have
// none.
std::string shown_name(const char (&name)[8]) {
  // Only trailing padding is cut: an inner blank stays, and a zero byte between letters shows as
  // "?".
  std::size_t n = sizeof name;
  while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\0')) --n;
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    s += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
  }
  return s;
}

}  // namespace

drop_reason why_dropped(const preparation& p, const station& s) {
  if (std::fabs(s.lat) > 90.0f) return drop_reason::latitude;
  // The zone's no-data value, scaled as project scales every x.
  if (p.proj.iproj == zone_projection && s.x == static_cast<float>(no_data * static_cast<double>(p.sca)))
    return drop_reason::outside_zone;
  // Reached by elimination, with no test of x, so the answer means something only for a station
  // that was dropped.
  return drop_reason::huge_x;
}

void drop_tally::add(drop_reason why, const char (&name)[8], std::int64_t record) {
  reason_count& c = counts_[static_cast<std::size_t>(why)];
  // The old count is tested: only the first drop for a reason goes on to store its record and
  // name.
  if (c.count++ != 0) return;
  c.record = record;
  std::memcpy(c.name, name, sizeof c.name);
}

void drop_tally::merge(const drop_tally& later, std::int64_t before) {
  for (std::size_t i = 0; i < drop_reason_count; ++i) {
    reason_count& c = counts_[i];
    const reason_count& l = later.counts_[i];
    if (c.count == 0) {
      c = l;
      // With 100 stations in front, record 3 of the later stretch becomes 103. An empty reason
      // keeps record 0.
      if (c.count != 0) c.record += before;
      continue;
    }
    // The first station held here stays, being earlier in the input, which is why stretches must
    // merge in order.
    c.count += l.count;
  }
}

bool drop_tally::any() const {
  for (const reason_count& c : counts_)
    if (c.count != 0) return true;
  return false;
}

std::vector<std::string> drop_lines(const drop_tally& t, std::string_view input) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < drop_reason_count; ++i) {
    const drop_tally::reason_count& c = t.of(static_cast<drop_reason>(i));
    if (c.count == 0) continue;
    std::string l = std::to_string(c.count);
    l += c.count == 1 ? " station dropped: " : " stations dropped: ";
    l += texts[i].what;
    l += "; the first: ";
    if (const std::string name = shown_name(c.name); !name.empty()) l += name + ", ";
    l += "record " + std::to_string(c.record) + " of ";
    l += input;
    l += ". ";
    l += texts[i].hint;
    lines.push_back(std::move(l));
  }
  return lines;
}

}  // namespace mapconv
