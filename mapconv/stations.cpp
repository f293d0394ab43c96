#include "mapconv/stations.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>

#include "mapconv/projections/project.h"
#include "recio/files.h"
#include "recio/input.h"
#include "recio/layouts.h"
#include "recio/output.h"

namespace mapconv {
namespace {

// Minutes to degrees for kind 5: the single-precision value of 0.01666667, which is not the
// single-precision 1/60 of the unit factor.
constexpr float kind5_minutes = 0.01666667f;

// The no-data x that a projection gives for a point it cannot place, times sca, is far above
// any real coordinate.
constexpr float no_data_limit = 1e15f;

// Stations read ahead of their preparation: enough for the projections of neighbours to
// overlap, few enough to stay in the first-level cache.
constexpr std::size_t stations_per_batch = 64;

namespace layouts = recio::layouts;

// A record of kind 1 is a point record, one of kind 2 a post record of six values.
using kind1_record = std::array<std::byte, layouts::point_bytes>;
using kind2_record = std::array<std::byte, layouts::post_bytes>;

std::size_t text_values(const record_kinds& k) {
  if (k.ianom <= 0) return 0;
  return k.ianom < value_count ? static_cast<std::size_t>(k.ianom) : value_count;
}

bool ended(int result) { return result == -1; }

}  // namespace

read_outcome read_station(const record_kinds& k, station& s) {
  using recio::takes;
  int r = 0;
  switch (k.irec) {
    case 1: {
      kind1_record b;
      r = recio::read_unformatted(k.input, {recio::piece{b.data(), b.size()}}, takes::end);
      if (ended(r)) return read_outcome::end_of_data;
      const layouts::point_record p = layouts::decode_point(b);
      s.lon = p.x;
      s.lat = p.y;
      s.z = p.z;
      s.values[0] = s.z;
      return read_outcome::station;
    }
    case 3:
      r = recio::read_formatted(k.input, k.ifmt, {recio::of(s.lon), recio::of(s.lat), recio::of(s.z)},
                                takes::end);
      if (ended(r)) return read_outcome::end_of_data;
      s.values[0] = s.z;
      return read_outcome::station;
    case 2: {
      kind2_record b;
      r = recio::read_unformatted(k.input, {recio::piece{b.data(), b.size()}}, takes::end);
      if (ended(r)) return read_outcome::end_of_data;
      const layouts::post_record p = layouts::decode_post(b);
      std::memcpy(s.name, p.name, sizeof s.name);
      s.lon = p.x;
      s.lat = p.y;
      std::memcpy(s.values, p.values, sizeof s.values);
      break;
    }
    case 4: {
      std::size_t n = text_values(k);
      recio::item items[] = {recio::chars(s.name, sizeof s.name), recio::of(s.lon),
                             recio::of(s.lat), recio::array(s.values, n)};
      r = recio::read_formatted(k.input, k.ifmt, std::span<const recio::item>(items, n ? 4 : 3),
                                takes::end);
      break;
    }
    default: {
      std::size_t n = text_values(k);
      recio::item items[] = {recio::chars(s.name, sizeof s.name), recio::of(s.lat),
                             recio::of(s.latmin), recio::of(s.lon), recio::of(s.lonmin),
                             recio::array(s.values, n)};
      r = recio::read_formatted(k.input, k.ifmt, std::span<const recio::item>(items, n ? 6 : 5),
                                takes::end);
      if (ended(r)) return read_outcome::end_of_data;
      // Minutes carry their own sign; the latitude degrees keep theirs, the longitude degrees
      // count by magnitude.
      s.lat = s.lat + s.latmin * kind5_minutes;
      s.lon = std::fabs(s.lon) + s.lonmin * kind5_minutes;
      break;
    }
  }
  if (ended(r)) return read_outcome::end_of_data;
  s.z = s.values[k.janom - 1];
  return read_outcome::station;
}

prepared prepare_station(const preparation& p, station& s, projection_failure& failure) {
  s.lon = std::copysign(std::fabs(s.lon), p.lonsign);
  if (p.unit == angle_unit::scaled) {
    s.lon *= p.factor;
    s.lat *= p.factor;
  }
  if (std::fabs(s.lat) > 90.0f) return prepared::dropped;
  if (const auto f = project(p.proj, s.lat, s.lon, s.x, s.y, p.cm, p.sca)) {
    failure = *f;
    return prepared::failed;
  }
  if (std::fabs(s.x) > no_data_limit) return prepared::dropped;
  s.y = s.y - p.base_northing;
  return prepared::kept;
}

void write_station(const record_kinds& k, const station& s) {
  switch (k.jrec) {
    case 1: {
      kind1_record b;
      layouts::encode_point({s.x, s.y, s.z}, b);
      recio::write_unformatted(k.output, {recio::const_piece{b.data(), b.size()}}, b.size());
      return;
    }
    case 2: {
      layouts::post_record p;
      std::memcpy(p.name, s.name, sizeof p.name);
      p.x = s.x;
      p.y = s.y;
      std::memcpy(p.values, s.values, sizeof p.values);
      kind2_record b;
      layouts::encode_post(p, b);
      recio::write_unformatted(k.output, {recio::const_piece{b.data(), b.size()}}, b.size());
      return;
    }
    case 3:
      recio::write_formatted(k.output, k.ofmt, {recio::of(s.x), recio::of(s.y), recio::of(s.z)});
      return;
    default: {
      std::size_t n = text_values(k);
      recio::item items[] = {recio::chars(s.name, sizeof s.name), recio::of(s.x),
                             recio::of(s.y), recio::array(s.values, n)};
      recio::write_formatted(k.output, k.ofmt, std::span<const recio::item>(items, n ? 4 : 3));
      return;
    }
  }
}

station_counts convert_stations(const record_kinds& k, const preparation& p, station_failure failed) {
  const std::size_t size = recio::is_device(k.input) || recio::is_device(k.output) ? 1 : stations_per_batch;
  // The working station record: each read overwrites only the fields its kind reads, so every
  // station of a batch starts as the one before it. The preparation changes only fields that
  // every read sets again (longitude, latitude) or that only a kept station's own projection
  // gives (x, y), so a station read before its predecessor is prepared reads the same values.
  station batch[stations_per_batch];
  prepared kept[stations_per_batch];
  station_counts n;
  std::size_t last = 0;  // the slot of the station read last
  for (;;) {
    std::size_t got = 0;
    bool ended = false;
    std::exception_ptr unread;  // the failure of the read after the `got` stations
    while (got < size) {
      if (got != last) batch[got] = batch[last];
      try {
        if (read_station(k, batch[got]) == read_outcome::end_of_data) {
          ended = true;
          break;
        }
      } catch (...) {
        unread = std::current_exception();
        break;
      }
      last = got++;
    }
    std::size_t fine = got;  // stations before the one whose projection fails
    projection_failure failure{};
    for (std::size_t i = 0; i < got; ++i) {
      kept[i] = prepare_station(p, batch[i], failure);
      if (kept[i] == prepared::failed) {
        fine = i;
        break;
      }
    }
    for (std::size_t i = 0; i < fine; ++i) {
      ++n.inputs;
      if (kept[i] == prepared::dropped) {
        n.drops.add(why_dropped(p, batch[i]), batch[i].name, n.inputs);
        continue;
      }
      write_station(k, batch[i]);
      ++n.outputs;
    }
    if (fine < got) failed(failure, n.inputs + 1);
    if (unread) std::rethrow_exception(unread);
    if (ended) return n;
  }
}

}  // namespace mapconv
