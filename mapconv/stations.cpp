#include "mapconv/stations.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>
#include <span>

#include "mapconv/projections/project.h"
#include "recio/blocks.h"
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

}  // namespace

namespace {

// The statement sites of a loop: its read under ifmt and its write under ofmt.
struct text_sites {
  recio::statement_site in;
  recio::statement_site out;
  explicit text_sites(const record_kinds& k) : in(k.ifmt), out(k.ofmt) {}
};

// The record transfers of the one-thread loop: the run's input and output units.
struct unit_port {
  const record_kinds& k;
  text_sites& sites;
  bool read(std::span<const recio::piece> pieces) {
    return recio::read_unformatted(k.input, pieces, recio::takes::end) == 0;
  }
  bool read(std::span<const recio::item> items) {
    return recio::read_formatted(k.input, sites.in, items, recio::takes::end) == 0;
  }
  void write(std::span<const recio::const_piece> pieces, std::size_t total) {
    recio::write_unformatted(k.output, pieces, total);
  }
  void write(std::span<const recio::item> items) { recio::write_formatted(k.output, sites.out, items); }
};

// The same transfers within one block of a conversion in blocks.
struct block_port {
  recio::blocks::block_input& in;
  recio::blocks::block_output& out;
  text_sites& sites;
  bool read(std::span<const recio::piece> pieces) { return in.read_unformatted(pieces); }
  bool read(std::span<const recio::item> items) { return in.read_formatted(sites.in, items); }
  void write(std::span<const recio::const_piece> pieces, std::size_t total) { out.write_unformatted(pieces, total); }
  void write(std::span<const recio::item> items) { out.write_formatted(sites.out, items); }
};

// The items of a text station record of kind 3, 4 or 5, in `room`.
std::span<const recio::item> text_items(const record_kinds& k, station& s, recio::item (&room)[6]) {
  if (k.irec == 3) {
    room[0] = recio::of(s.lon);
    room[1] = recio::of(s.lat);
    room[2] = recio::of(s.z);
    return {room, 3};
  }
  const std::size_t n = text_values(k);
  room[0] = recio::chars(s.name, sizeof s.name);
  if (k.irec == 4) {
    room[1] = recio::of(s.lon);
    room[2] = recio::of(s.lat);
    room[3] = recio::array(s.values, n);
    return {room, n != 0 ? 4u : 3u};
  }
  room[1] = recio::of(s.lat);
  room[2] = recio::of(s.latmin);
  room[3] = recio::of(s.lon);
  room[4] = recio::of(s.lonmin);
  room[5] = recio::array(s.values, n);
  return {room, n != 0 ? 6u : 5u};
}

template <class Port>
read_outcome read_from(Port& port, const record_kinds& k, station& s) {
  switch (k.irec) {
    case 1: {
      kind1_record b;
      const recio::piece whole{b.data(), b.size()};
      if (!port.read(std::span<const recio::piece>(&whole, 1))) return read_outcome::end_of_data;
      const layouts::point_record p = layouts::decode_point(b);
      s.lon = p.x;
      s.lat = p.y;
      s.z = p.z;
      s.values[0] = s.z;
      return read_outcome::station;
    }
    case 2: {
      kind2_record b;
      const recio::piece whole{b.data(), b.size()};
      if (!port.read(std::span<const recio::piece>(&whole, 1))) return read_outcome::end_of_data;
      const layouts::post_record p = layouts::decode_post(b);
      std::memcpy(s.name, p.name, sizeof s.name);
      s.lon = p.x;
      s.lat = p.y;
      std::memcpy(s.values, p.values, sizeof s.values);
      break;
    }
    default: {
      recio::item room[6];
      if (!port.read(text_items(k, s, room))) return read_outcome::end_of_data;
      if (k.irec == 3) {
        s.values[0] = s.z;
        return read_outcome::station;
      }
      if (k.irec == 5) {
        // Minutes carry their own sign; the latitude degrees keep theirs, the longitude degrees
        // count by magnitude.
        s.lat = s.lat + s.latmin * kind5_minutes;
        s.lon = std::fabs(s.lon) + s.lonmin * kind5_minutes;
      }
      break;
    }
  }
  s.z = s.values[k.janom - 1];
  return read_outcome::station;
}

template <class Port>
void write_to(Port& port, const record_kinds& k, const station& s) {
  switch (k.jrec) {
    case 1: {
      kind1_record b;
      layouts::encode_point({s.x, s.y, s.z}, b);
      const recio::const_piece whole{b.data(), b.size()};
      port.write(std::span<const recio::const_piece>(&whole, 1), b.size());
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
      const recio::const_piece whole{b.data(), b.size()};
      port.write(std::span<const recio::const_piece>(&whole, 1), b.size());
      return;
    }
    case 3: {
      const recio::item items[] = {recio::of(s.x), recio::of(s.y), recio::of(s.z)};
      port.write(items);
      return;
    }
    default: {
      const std::size_t n = text_values(k);
      const recio::item items[] = {recio::chars(s.name, sizeof s.name), recio::of(s.x), recio::of(s.y),
                                   recio::array(s.values, n)};
      port.write(std::span<const recio::item>(items, n != 0 ? 4 : 3));
      return;
    }
  }
}

}  // namespace

read_outcome read_station(const record_kinds& k, station& s) {
  text_sites sites(k);
  unit_port port{k, sites};
  return read_from(port, k, s);
}

prepared prepare_station(const preparation& p, station& s, projection_failure& failure) {
  s.lon = std::copysign(std::fabs(s.lon), p.lonsign);
  if (p.unit == angle_unit::scaled) {
    s.lon *= p.factor;
    s.lat *= p.factor;
  }
  if (std::fabs(s.lat) > 90.0f) return prepared::dropped;
  if (const auto f = project(p.proj, s.lat, s.lon, s.x, s.y, p.cm, p.sca)) {
    failure = f;
    return prepared::failed;
  }
  if (std::fabs(s.x) > no_data_limit) return prepared::dropped;
  s.y = s.y - p.base_northing;
  return prepared::kept;
}

void write_station(const record_kinds& k, const station& s) {
  text_sites sites(k);
  unit_port port{k, sites};
  write_to(port, k, s);
}

namespace {

// How the stations of a conversion in blocks are counted.
constexpr unsigned written_tag = 0;
constexpr unsigned dropped_tag = 1;

// The stations of a large plain file converted in blocks on every core: what they were, and
// the input standing where the one-thread loop goes on.
station_counts convert_in_blocks(const record_kinds& k, const preparation& p) {
  recio::blocks::files f{k.input, k.output, recio::blocks::record_form::framed, 1};
  if (k.irec >= 3) {
    station scratch;
    recio::item room[6];
    f.form = recio::blocks::record_form::lines;
    f.lines_per_record = recio::blocks::lines_per_statement(k.ifmt, text_items(k, scratch, room));
  }
  if (!recio::blocks::splits(f)) return {};
  // A block's working station record, and the drops of its stations by their numbers in it.
  struct block_state {
    station s;
    drop_tally drops;
    text_sites sites;
  };
  station_counts n;
  const recio::blocks::tally t = recio::blocks::convert_in_blocks(
      f, block_state{station{}, drop_tally{}, text_sites(k)},
      [&k, &p](block_state& b, recio::blocks::block_input& in, recio::blocks::block_output& out,
               std::int64_t record) -> recio::blocks::outcome {
        block_port port{in, out, b.sites};
        if (read_from(port, k, b.s) == read_outcome::end_of_data) return recio::blocks::stop_here;
        projection_failure failure{};
        switch (prepare_station(p, b.s, failure)) {
          case prepared::failed: return recio::blocks::stop_here;  // the one-thread loop reports it
          case prepared::dropped:
            b.drops.add(why_dropped(p, b.s), b.s.name, record);
            return {false, dropped_tag};
          case prepared::kept: break;
        }
        write_to(port, k, b.s);
        return {false, written_tag};
      },
      [&n](const block_state& b, std::int64_t before) { n.drops.merge(b.drops, before); });
  n.inputs = t.records;
  n.outputs = t.count[written_tag];
  return n;
}

}  // namespace

station_counts convert_stations(const record_kinds& k, const preparation& p, station_failure failed) {
  const std::size_t size = recio::is_device(k.input) || recio::is_device(k.output) ? 1 : stations_per_batch;
  // The working station record: each read overwrites only the fields its kind reads, so every
  // station of a batch starts as the one before it. The preparation changes only fields that
  // every read sets again (longitude, latitude) or that only a kept station's own projection
  // gives (x, y), so a station read before its predecessor is prepared reads the same values.
  station batch[stations_per_batch];
  prepared kept[stations_per_batch];
  station_counts n = convert_in_blocks(k, p);
  text_sites sites(k);
  unit_port port{k, sites};
  std::size_t last = 0;  // the slot of the station read last
  for (;;) {
    std::size_t got = 0;
    bool ended = false;
    std::exception_ptr unread;  // the failure of the read after the `got` stations
    while (got < size) {
      if (got != last) batch[got] = batch[last];
      try {
        if (read_from(port, k, batch[got]) == read_outcome::end_of_data) {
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
      write_to(port, k, batch[i]);
      ++n.outputs;
    }
    if (fine < got) failed(failure, n.inputs + 1);
    if (unread) std::rethrow_exception(unread);
    if (ended) return n;
  }
}

}  // namespace mapconv
