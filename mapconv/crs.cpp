// The coordinate systems of the nine projection kinds, made from one table: each kind's
// projection, its parameters in WKT order with their PROJ keys, and its earth model.
#include "mapconv/crs.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "recio/locks.h"

namespace mapconv::crs {
namespace {

// Where a parameter's value comes from.
enum class source : std::uint8_t {
  lat0,            // the base latitude
  lon0,            // the central meridian
  phi1,            // the Lambert's standard parallels
  phi2,
  pole,            // 90 or -90
  fixed,           // the text in the table
  false_easting,   // always 0: no projection adds one
  false_northing,  // 0, or the base northing where the projection's origin is fixed
};

struct parameter {
  std::string_view wkt_name;
  std::string_view proj_key;
  source from;
  std::string_view fixed = {};
};

enum class earth : std::uint8_t { clarke1866, clarke1866_rounded, grs1967, sphere };

// Where a kind's northing is measured from: the base latitude is the projection's latitude of
// origin, or the projection's origin is fixed (the equator, the pole) and the base northing is
// a false northing.
enum class origin : std::uint8_t { base_latitude, false_northing };

struct kind_row {
  int iproj;
  std::string_view label;  // the README's name of the kind
  std::string_view name;   // the coordinate system's name (ASCII)
  std::string_view wkt_projection;
  std::string_view proj;
  earth model;
  origin from;
  std::array<parameter, 6> parameters;
  std::size_t count;
};

constexpr parameter fe{"false_easting", "x_0", source::false_easting};
constexpr parameter fn{"false_northing", "y_0", source::false_northing};
constexpr parameter lat_origin{"latitude_of_origin", "lat_0", source::lat0};
constexpr parameter meridian{"central_meridian", "lon_0", source::lon0};

constexpr kind_row albers_row(int iproj, std::string_view label, std::string_view name, std::string_view p1,
                              std::string_view p2) {
  return {iproj, label, name, "Albers_Conic_Equal_Area", "aea", earth::clarke1866, origin::base_latitude,
          {parameter{"standard_parallel_1", "lat_1", source::fixed, p1},
           parameter{"standard_parallel_2", "lat_2", source::fixed, p2},
           parameter{"latitude_of_center", "lat_0", source::lat0},
           parameter{"longitude_of_center", "lon_0", source::lon0}, fe, fn},
          6};
}

// The table: iproj 1 to 9 in order.
constexpr std::array<kind_row, 9> kinds{{
    {1, "1 polyconic", "polyconic", "Polyconic", "poly", earth::clarke1866, origin::base_latitude,
     {lat_origin, meridian, fe, fn}, 4},
    {2, "2 transverse Mercator zone", "transverse Mercator zone", "Transverse_Mercator", "tmerc",
     earth::clarke1866, origin::base_latitude,
     {lat_origin, meridian, parameter{"scale_factor", "k_0", source::fixed, "0.9996"}, fe, fn}, 5},
    {3, "3 Mercator", "Mercator", "Mercator_1SP", "merc", earth::clarke1866_rounded, origin::false_northing,
     {meridian, parameter{"scale_factor", "k_0", source::fixed, "1"}, fe, fn}, 4},
    {4, "4 Lambert conformal conic", "Lambert conformal conic", "Lambert_Conformal_Conic_2SP", "lcc",
     earth::clarke1866, origin::base_latitude,
     {parameter{"standard_parallel_1", "lat_1", source::phi1}, parameter{"standard_parallel_2", "lat_2", source::phi2},
      lat_origin, meridian, fe, fn},
     6},
    albers_row(5, "5 Albers 29.5\xc2\xb0 and 45.5\xc2\xb0", "Albers equal-area conic 29.5 and 45.5", "29.5", "45.5"),
    albers_row(6, "6 Albers 55\xc2\xb0 and 65\xc2\xb0", "Albers equal-area conic 55 and 65", "55", "65"),
    albers_row(7, "7 Albers 8\xc2\xb0 and 18\xc2\xb0", "Albers equal-area conic 8 and 18", "8", "18"),
    {8, "8 polar stereographic", "polar stereographic", "Polar_Stereographic", "stere", earth::grs1967,
     origin::false_northing,
     {parameter{"latitude_of_origin", "lat_0", source::pole}, meridian,
      parameter{"scale_factor", "k_0", source::fixed, "1"}, fe, fn},
     5},
    {9, "9 spherical transverse Mercator", "spherical transverse Mercator", "Transverse_Mercator", "tmerc",
     earth::sphere, origin::base_latitude,
     {lat_origin, meridian, parameter{"scale_factor", "k_0", source::fixed, "1"}, fe, fn}, 5},
}};

const kind_row& row(int kind) { return kinds[static_cast<std::size_t>(kind - 1)]; }

// The geographic part of each earth model, and its PROJ form. Clarke 1866: a 6378206.4 m,
// b 6356583.8 m; rounded to whole metres (the Mercator's figure): a 6378206 m, b 6356584 m,
// 1/f = a / (a - b); GRS 1967: a 6378160 m, 1/f 298.247167427; the sphere of radius times scale
// 5899734.904 m (1/f 0 is a sphere in WKT).
std::string_view geogcs(earth e) {
  switch (e) {
    case earth::clarke1866:
      return "GEOGCS[\"Clarke 1866\",DATUM[\"Not_specified_based_on_Clarke_1866_ellipsoid\","
             "SPHEROID[\"Clarke 1866\",6378206.4,294.978698213898,AUTHORITY[\"EPSG\",\"7008\"]]],"
             "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]]]";
    case earth::clarke1866_rounded:
      return "GEOGCS[\"Clarke 1866 rounded to metres\",DATUM[\"Not_specified_based_on_Clarke_1866_rounded\","
             "SPHEROID[\"Clarke 1866 rounded to metres\",6378206,294.9868652298585]],"
             "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]]]";
    case earth::grs1967:
      return "GEOGCS[\"GRS 1967\",DATUM[\"Not_specified_based_on_GRS_1967_ellipsoid\","
             "SPHEROID[\"GRS 1967\",6378160,298.247167427,AUTHORITY[\"EPSG\",\"7036\"]]],"
             "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]]]";
    case earth::sphere:
      return "GEOGCS[\"Sphere of radius 5899734.904 m\",DATUM[\"Not_specified_based_on_a_sphere\","
             "SPHEROID[\"Sphere\",5899734.904,0]],"
             "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]]]";
  }
  return {};
}

std::string_view proj_earth(earth e) {
  switch (e) {
    case earth::clarke1866: return "+ellps=clrk66";
    case earth::clarke1866_rounded: return "+a=6378206 +b=6356584";
    case earth::grs1967: return "+ellps=GRS67";
    case earth::sphere: return "+R=5899734.904";
  }
  return {};
}

const std::string& value_of(const parameter& p, const parameter_texts& t, std::string& scratch) {
  switch (p.from) {
    case source::lat0: return t.lat0;
    case source::lon0: return t.lon0;
    case source::phi1: return t.phi1;
    case source::phi2: return t.phi2;
    case source::pole: return t.pole;
    case source::false_northing: return t.false_northing;
    case source::false_easting: scratch.assign(1, '0'); return scratch;
    case source::fixed: break;
  }
  scratch = std::string(p.fixed);
  return scratch;
}

// The shortest text that reads back as the value, without exponent for the values of a
// coordinate system.
std::string number(double v) {
  if (v == 0.0) return "0";  // also for -0
  std::array<char, 64> buffer;
  const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v);
  return std::string(buffer.data(), r.ptr);
}

// The output unit that sca means: the decimal the user wrote, which the 32-bit setting holds as
// its nearest value (0.001 is 0.0010000000475 as a 32-bit real; the unit is still the km).
double intended(float v) {
  std::array<char, 32> buffer;
  const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v);
  double d = 0.0;
  std::from_chars(buffer.data(), r.ptr, d);
  return d;
}

std::string reason_of(const std::error_code& ec) { return ec.message(); }

}  // namespace

int kind_of(std::int32_t iproj) { return iproj >= 1 && iproj <= 9 ? iproj : 1; }

std::string_view label(int kind) { return row(kind).label; }

std::optional<parameter_texts> texts_of(const run_values& v) {
  const double per_metre = intended(v.sca);
  if (!std::isfinite(per_metre) || per_metre <= 0.0) return std::nullopt;
  parameter_texts t;
  // The angles are the 32-bit values the run used, written exactly.
  t.lat0 = number(static_cast<double>(v.baslat));
  t.lon0 = number(static_cast<double>(v.cm));
  t.phi1 = number(static_cast<double>(v.phi1));
  t.phi2 = number(static_cast<double>(v.phi2));
  // The polar stereographic puts northern points about the north pole, southern ones about the
  // south pole; the coordinate system is that of the base latitude's hemisphere.
  t.pole = v.baslat < 0.0f ? "-90" : "90";
  const double metres = 1.0 / per_metre;
  if (per_metre == 0.001) {
    t.unit_name = "kilometre";
    t.unit_metres = "1000";
    t.proj_units = "+units=km";
  } else if (per_metre == 1.0) {
    t.unit_name = "metre";
    t.unit_metres = std::string(1, '1');
    t.proj_units = "+units=m";
  } else {
    t.unit_name = "unknown";
    t.unit_metres = number(metres);
    t.proj_units = "+to_meter=";
    t.proj_units += t.unit_metres;
  }
  t.false_northing = std::string(1, '0');
  if (row(kind_of(v.iproj)).from == origin::false_northing && v.base_northing != 0.0f) {
    // y = Y - y0: the projection's own northing less the base northing, the exact 32-bit value
    // the run subtracts.
    t.false_northing = number(-static_cast<double>(v.base_northing));
    t.y0_metres = number(-static_cast<double>(v.base_northing) * metres);
  }
  return t;
}

parameter_texts placeholders(int kind) {
  parameter_texts t;
  t.lat0 = "LAT0";
  t.lon0 = "LON0";
  t.phi1 = "PHI1";
  t.phi2 = "PHI2";
  t.pole = "90";
  t.false_northing = std::string(1, '0');
  if (row(kind).from == origin::false_northing) {
    t.false_northing = "-N";
    t.y0_metres = "-N";
  }
  t.unit_name = "kilometre";
  t.unit_metres = "1000";
  t.proj_units = "+units=km";
  return t;
}

std::string wkt(int kind, const parameter_texts& t) {
  const kind_row& k = row(kind);
  std::string w = "PROJCS[\"mapconv ";
  w += k.name;
  w += "\",";
  w += geogcs(k.model);
  w += ",PROJECTION[\"";
  w += k.wkt_projection;
  w += "\"]";
  std::string scratch;
  for (std::size_t i = 0; i < k.count; ++i) {
    const parameter& p = k.parameters[i];
    w += ",PARAMETER[\"";
    w += p.wkt_name;
    w += "\",";
    w += value_of(p, t, scratch);
    w += "]";
  }
  w += ",UNIT[\"";
  w += t.unit_name;
  w += "\",";
  w += t.unit_metres;
  if (t.unit_name == "kilometre") w += ",AUTHORITY[\"EPSG\",\"9036\"]";
  if (t.unit_name == "metre") w += ",AUTHORITY[\"EPSG\",\"9001\"]";
  w += "],AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH]]";
  return w;
}

std::string proj_string(int kind, const parameter_texts& t) {
  const kind_row& k = row(kind);
  std::string s = "+proj=";
  s += k.proj;
  std::string scratch;
  for (std::size_t i = 0; i < k.count; ++i) {
    const parameter& p = k.parameters[i];
    // PROJ's false eastings and northings are metres, and a zero one is left out.
    if (p.from == source::false_easting) continue;
    if (p.from == source::false_northing) {
      if (!t.y0_metres.empty()) {
        s += " +y_0=";
        s += t.y0_metres;
      }
      continue;
    }
    s += " +";
    s += p.proj_key;
    s += "=";
    s += value_of(p, t, scratch);
  }
  s += " ";
  s += proj_earth(k.model);
  s += " ";
  s += t.proj_units;
  return s;
}

std::optional<std::string> sidecar_name(std::string_view name) {
  std::size_t dot = std::string_view::npos;
  for (std::size_t i = name.size(); i-- > 0;) {
    const char c = name[i];
    if (c == '/' || c == '\\' || c == ':') break;
    if (c == '.') {
      dot = i;
      break;
    }
  }
  std::string base(name.substr(0, dot));
  if (dot != std::string_view::npos) {
    std::string_view ext = name.substr(dot + 1);
    if (ext.size() == 3 && (ext[0] | 0x20) == 'p' && (ext[1] | 0x20) == 'r' && (ext[2] | 0x20) == 'j')
      return std::nullopt;
  }
  base += ".prj";
  return base;
}

std::optional<std::string> replace_file(const std::string& name, std::string_view text) {
  namespace fs = std::filesystem;
  std::string temporary = name;
  temporary += ".new~";
  // Two runs whose outputs share the sidecar's name do not write one temporary at once: the one
  // that finds it locked leaves both names to the other.
  const recio::detail::name_lock held(temporary);
  if (held.refused()) return std::string("another program is writing it at the same time");
  std::optional<std::string> failure;
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (f == nullptr) {
    failure = reason_of(std::error_code(errno, std::generic_category()));
  } else {
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const int saved = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
      failure = reason_of(std::error_code(written ? errno : saved, std::generic_category()));
    } else {
      std::error_code ec;
      fs::rename(temporary, name, ec);
      if (ec) failure = reason_of(ec);
    }
    std::error_code ignored;
    if (failure) fs::remove(temporary, ignored);
  }
  if (failure) {
    // A file left under the name would describe something else.
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(name, ec);
    if (!ec && (fs::is_regular_file(st) || fs::is_symlink(st))) fs::remove(name, ec);
  }
  return failure;
}

std::optional<std::string> read_file(const std::string& name, std::size_t limit) {
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  std::string text;
  std::array<char, 4096> buffer;
  std::size_t got = 0;
  while (text.size() <= limit && (got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0)
    text.append(buffer.data(), got);
  const bool failed = std::ferror(f) != 0 || text.size() > limit;
  std::fclose(f);
  if (failed) return std::nullopt;
  return text;
}

}  // namespace mapconv::crs
