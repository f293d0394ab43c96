// Points per second of each projection kind through project, on one core, against the target
// rate of the kind: 50 million for the series kinds (polyconic, transverse Mercator zone), 10
// million for the others.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "mapconv/projections/project.h"

namespace {

struct point {
  float lat;
  float lon;
};

// Points spread over the region where the kind gives coordinates (inside the zone for kind 2),
// from a fixed linear congruential sequence so every run sees the same points.
std::vector<point> points_for(std::int32_t iproj, std::size_t count) {
  std::vector<point> pts(count);
  std::uint32_t state = 12345u;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;  // [0, 1)
  };
  const float lat_span = iproj == 2 ? 79.0f : 85.0f;
  const float lon_span = iproj == 2 ? 3.4f : 60.0f;
  for (auto& p : pts) {
    p.lat = (iproj >= 4 && iproj <= 7) ? 5.0f + next() * 80.0f : (next() * 2.0f - 1.0f) * lat_span;
    p.lon = -100.0f + (next() * 2.0f - 1.0f) * lon_span;
  }
  return pts;
}

}  // namespace

int main() {
  const struct {
    std::int32_t iproj;
    const char* name;
    double target;
  } kinds[] = {
      {1, "polyconic", 50e6}, {2, "tmzone", 50e6},  {3, "mercator", 10e6},    {4, "lambert", 10e6},
      {5, "albers", 10e6},    {6, "albers", 10e6},  {8, "polarstereo", 10e6}, {9, "tmsphere", 10e6},
  };
  const float cm = -100.0f;
  const float sca = 0.001f;
  constexpr std::size_t count = 4096;
  volatile float sink = 0.0f;  // keeps every projected point alive

  const double phi1 = 33.0 * 0.0174532925;
  const double phi2 = 45.0 * 0.0174532925;

  std::printf("%-12s %6s %14s %8s\n", "routine", "iproj", "points/s", "target");
  int below = 0;
  for (const auto& k : kinds) {
    const mapconv::projection proj = mapconv::projection_of(k.iproj, phi1, phi2);
    const std::vector<point> pts = points_for(k.iproj, count);
    using clock = std::chrono::steady_clock;
    std::uint64_t done = 0;
    float acc = 0.0f;
    const auto start = clock::now();
    double seconds = 0.0;
    do {
      for (const point& p : pts) {
        float x, y;
        if (mapconv::project(proj, p.lat, p.lon, x, y, cm, sca)) return 2;
        acc += x + y;
      }
      done += count;
      seconds = std::chrono::duration<double>(clock::now() - start).count();
    } while (seconds < 0.5);
    sink = acc;
    const double rate = static_cast<double>(done) / seconds;
    std::printf("%-12s %6d %14.0f %7.2fx\n", k.name, static_cast<int>(k.iproj), rate, rate / k.target);
    if (rate < k.target) ++below;
  }
  (void)sink;
  return below == 0 ? 0 : 1;
}
