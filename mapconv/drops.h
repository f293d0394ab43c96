// The account of the stations that a run drops: how many for each reason, and the first of
// them, so that a run that writes fewer stations than it reads says why.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mapconv {

struct preparation;
struct station;

enum class drop_reason : std::uint8_t {
  latitude,      // a latitude beyond 90 degrees either way, after the unit factor
  outside_zone,  // iproj 2: outside the transverse Mercator zone, its no-data result
  huge_x,        // a projected x beyond 1e15 in magnitude, taken as no data
};
inline constexpr std::size_t drop_reason_count = 3;

// Why prepare_station dropped the station it left in s.
drop_reason why_dropped(const preparation& p, const station& s);

// The drops of a stretch of the input. A stretch read later merges into an earlier one, so the
// stretches of one input, tallied apart, merge into the tally of the whole input in their
// order.
class drop_tally {
 public:
  struct reason_count {
    std::int64_t count = 0;
    std::int64_t record = 0;  // the first such station's number in the input, from 1
    char name[8] = {};        // and its name
  };

  void add(drop_reason why, const char (&name)[8], std::int64_t record);
  // `before`: the stations of the input in front of the later stretch, whose record numbers
  // count from its own start (0 when they count from the input's).
  void merge(const drop_tally& later, std::int64_t before = 0);
  const reason_count& of(drop_reason why) const { return counts_[static_cast<std::size_t>(why)]; }
  bool any() const;

 private:
  std::array<reason_count, drop_reason_count> counts_{};
};

// One line for each reason met, in the order of the reasons: the count, the reason, the first
// station (its name, when it has one, and its record of `input`) and what to look at.
std::vector<std::string> drop_lines(const drop_tally& t, std::string_view input);

}  // namespace mapconv
