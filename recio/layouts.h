// The record layouts of the suite's unformatted files, defined once: the standard grid file's
// header, column coordinate and row records, and the station files' post and point records.
// Each layout gives its sizes and offsets and turns a record's bytes into values and back. The
// files hold every number little-endian whatever the host (32-bit signed integers and 32-bit
// IEEE 754 reals) and every text at its fixed length, blank padded, without terminator.
//
// Header-only, and it includes nothing of recio, so that a reader outside the suite's programs
// (the GIS plugin) takes the same layouts without linking the library. The record framing (file
// mark, length-byte segments, end mark) is not a layout of this unit: these are the bytes inside
// one record.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace recio::layouts {

// One 32-bit word of a record.
inline constexpr std::size_t word_bytes = 4;

// A word's bytes in the other order (compilers turn this into the one swap instruction).
constexpr std::uint32_t swapped(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0x0000ff00u) | ((v << 8) & 0x00ff0000u) | (v << 24);
}

inline std::uint32_t load_u32(const std::byte* p) {
  std::uint32_t v;
  std::memcpy(&v, p, word_bytes);
  if constexpr (std::endian::native == std::endian::big) v = swapped(v);
  return v;
}
inline std::int32_t load_i32(const std::byte* p) { return static_cast<std::int32_t>(load_u32(p)); }
inline float load_f32(const std::byte* p) { return std::bit_cast<float>(load_u32(p)); }

inline void store_u32(std::byte* p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = swapped(v);
  std::memcpy(p, &v, word_bytes);
}
inline void store_i32(std::byte* p, std::int32_t v) { store_u32(p, static_cast<std::uint32_t>(v)); }
inline void store_f32(std::byte* p, float v) { store_u32(p, std::bit_cast<std::uint32_t>(v)); }

// A run of 32-bit reals: `to.size()` reals from the front of `from`, and back. The caller gives
// a byte span of at least 4 bytes per real.
inline void decode_reals(std::span<const std::byte> from, std::span<float> to) {
  if constexpr (std::endian::native == std::endian::little) {
    if (!to.empty()) std::memcpy(to.data(), from.data(), to.size_bytes());
  } else {
    for (std::size_t i = 0; i < to.size(); ++i) to[i] = load_f32(from.data() + i * word_bytes);
  }
}
inline void encode_reals(std::span<const float> from, std::span<std::byte> to) {
  if constexpr (std::endian::native == std::endian::little) {
    if (!from.empty()) std::memcpy(to.data(), from.data(), from.size_bytes());
  } else {
    for (std::size_t i = 0; i < from.size(); ++i) store_f32(to.data() + i * word_bytes, from[i]);
  }
}

// ---------------------------------------------------------------------------------------------
// The standard grid file: the header record, the column coordinate record when the header's dx
// is 0.0, then one row record per grid row.

inline constexpr std::size_t grid_title_bytes = 56;
inline constexpr std::size_t grid_ident_bytes = 8;

// The header record's fields in file order.
struct grid_header {
  char title[grid_title_bytes];  // shown unchanged
  char ident[grid_ident_bytes];  // shown right after the title
  std::int32_t ncol;             // grid columns
  std::int32_t nrow;             // grid rows, one row record each
  std::int32_t nval;             // values of each grid node
  float x0;                      // coordinate of the first column
  float dx;                      // column spacing; 0.0 places the columns by a coordinate record
  float y0;                      // coordinate of the first row
  float dy;                      // row spacing
};

// Where each field of the header record lies.
namespace grid_header_at {
inline constexpr std::size_t title = 0;
inline constexpr std::size_t ident = 56;
inline constexpr std::size_t ncol = 64;
inline constexpr std::size_t nrow = 68;
inline constexpr std::size_t nval = 72;
inline constexpr std::size_t x0 = 76;
inline constexpr std::size_t dx = 80;
inline constexpr std::size_t y0 = 84;
inline constexpr std::size_t dy = 88;
}  // namespace grid_header_at

inline constexpr std::size_t grid_header_bytes = 92;
static_assert(grid_header_at::ident == grid_header_at::title + grid_title_bytes);
static_assert(grid_header_at::ncol == grid_header_at::ident + grid_ident_bytes);
static_assert(grid_header_at::dy + word_bytes == grid_header_bytes);

inline grid_header decode_grid_header(std::span<const std::byte, grid_header_bytes> b) {
  grid_header h;
  std::memcpy(h.title, b.data() + grid_header_at::title, grid_title_bytes);
  std::memcpy(h.ident, b.data() + grid_header_at::ident, grid_ident_bytes);
  h.ncol = load_i32(b.data() + grid_header_at::ncol);
  h.nrow = load_i32(b.data() + grid_header_at::nrow);
  h.nval = load_i32(b.data() + grid_header_at::nval);
  h.x0 = load_f32(b.data() + grid_header_at::x0);
  h.dx = load_f32(b.data() + grid_header_at::dx);
  h.y0 = load_f32(b.data() + grid_header_at::y0);
  h.dy = load_f32(b.data() + grid_header_at::dy);
  return h;
}

inline void encode_grid_header(const grid_header& h, std::span<std::byte, grid_header_bytes> b) {
  std::memcpy(b.data() + grid_header_at::title, h.title, grid_title_bytes);
  std::memcpy(b.data() + grid_header_at::ident, h.ident, grid_ident_bytes);
  store_i32(b.data() + grid_header_at::ncol, h.ncol);
  store_i32(b.data() + grid_header_at::nrow, h.nrow);
  store_i32(b.data() + grid_header_at::nval, h.nval);
  store_f32(b.data() + grid_header_at::x0, h.x0);
  store_f32(b.data() + grid_header_at::dx, h.dx);
  store_f32(b.data() + grid_header_at::y0, h.y0);
  store_f32(b.data() + grid_header_at::dy, h.dy);
}

// The columns are placed by a column coordinate record when dx is 0.0 (a negative zero too).
inline bool has_column_record(const grid_header& h) { return h.dx == 0.0f; }

// The column coordinate record: ncol reals, the coordinates of columns 1 to ncol. Counts are
// 64-bit so that no header's counts overflow them (a negative count holds no values).
inline std::uint64_t column_record_bytes(std::int64_t ncol) {
  return ncol > 0 ? static_cast<std::uint64_t>(ncol) * word_bytes : 0;
}

// A row record: the rowlead, one value of the row as a whole, then for column 1 its nval values,
// for column 2 its nval values, and so on.
inline constexpr std::size_t rowlead_at = 0;
inline constexpr std::size_t row_nodes_at = word_bytes;

// Node values of a row (ncol x nval), in 64 bits so that no header can overflow it.
inline std::int64_t row_nodes(std::int32_t ncol, std::int32_t nval) {
  return static_cast<std::int64_t>(ncol) * static_cast<std::int64_t>(nval);
}
inline std::int64_t row_nodes(const grid_header& h) { return row_nodes(h.ncol, h.nval); }

// The reals of a row record of `nodes` node values: the rowlead and the nodes.
inline std::int64_t row_values(std::int64_t nodes) { return 1 + nodes; }

// The bytes of a row record of `nodes` node values, the rowlead included.
inline std::uint64_t row_record_bytes(std::uint64_t nodes) { return (1 + nodes) * word_bytes; }
// The same for a header whose counts are not negative (a reader checks them first).
inline std::uint64_t row_record_bytes(const grid_header& h) {
  return row_record_bytes(static_cast<std::uint64_t>(row_nodes(h)));
}

// The index among a row record's reals (0 the rowlead) of value v (1 to nval) of column j
// (1 to ncol).
inline std::int64_t node_value_index(std::int64_t j, std::int64_t v, std::int32_t nval) {
  return (j - 1) * nval + v;
}

// ---------------------------------------------------------------------------------------------
// Station files. A post record is the 8-byte station name, then 32-bit reals: the two
// coordinates (longitude and latitude in degrees on input, x and y once projected) and the
// station values. mapconv writes six values; a reader of post files takes any number. A point
// record is three reals: longitude and latitude (or x and y), then z.

inline constexpr std::size_t station_name_bytes = 8;
inline constexpr int post_values_written = 6;

namespace post_at {
inline constexpr std::size_t name = 0;
inline constexpr std::size_t x = 8;
inline constexpr std::size_t y = 12;
inline constexpr std::size_t values = 16;
}  // namespace post_at

// The bytes of a post record of `values` station values.
inline constexpr std::size_t post_record_bytes(std::size_t values) {
  return station_name_bytes + (2 + values) * word_bytes;
}
inline constexpr std::size_t post_bytes = post_record_bytes(post_values_written);  // 40
static_assert(post_at::values == post_record_bytes(0));

// The post record that mapconv writes and reads: name, x (or longitude), y (or latitude), and
// six values.
struct post_record {
  char name[station_name_bytes];
  float x;
  float y;
  float values[post_values_written];
};

inline post_record decode_post(std::span<const std::byte, post_bytes> b) {
  post_record r;
  std::memcpy(r.name, b.data() + post_at::name, station_name_bytes);
  r.x = load_f32(b.data() + post_at::x);
  r.y = load_f32(b.data() + post_at::y);
  decode_reals(b.subspan<post_at::values>(), r.values);
  return r;
}

inline void encode_post(const post_record& r, std::span<std::byte, post_bytes> b) {
  std::memcpy(b.data() + post_at::name, r.name, station_name_bytes);
  store_f32(b.data() + post_at::x, r.x);
  store_f32(b.data() + post_at::y, r.y);
  encode_reals(r.values, b.subspan<post_at::values>());
}

namespace point_at {
inline constexpr std::size_t x = 0;
inline constexpr std::size_t y = 4;
inline constexpr std::size_t z = 8;
}  // namespace point_at

inline constexpr std::size_t point_bytes = 12;
static_assert(point_at::z + word_bytes == point_bytes);

// The point record: x (or longitude), y (or latitude), z.
struct point_record {
  float x;
  float y;
  float z;
};

inline point_record decode_point(std::span<const std::byte, point_bytes> b) {
  return {load_f32(b.data() + point_at::x), load_f32(b.data() + point_at::y), load_f32(b.data() + point_at::z)};
}

inline void encode_point(const point_record& r, std::span<std::byte, point_bytes> b) {
  store_f32(b.data() + point_at::x, r.x);
  store_f32(b.data() + point_at::y, r.y);
  store_f32(b.data() + point_at::z, r.z);
}

}  // namespace recio::layouts
