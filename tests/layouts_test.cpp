// The record layouts against the byte tables of the file formats: every field at its offset,
// little-endian on every host, and every bit of a value back from its bytes.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "recio/layouts.h"

namespace {

namespace layouts = recio::layouts;

// The word at `at` as the file holds it: least significant byte first.
std::uint32_t word_at(std::span<const std::byte> b, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | std::to_integer<std::uint32_t>(b[at + static_cast<std::size_t>(k)]);
  return v;
}

std::string text_at(std::span<const std::byte> b, std::size_t at, std::size_t n) {
  return {reinterpret_cast<const char*>(b.data() + at), n};
}

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

TEST(grid_header_layout, every_field_at_its_offset_and_back) {
  // Values whose words show a byte order at once, a negative zero (columns by coordinates) and
  // a not-a-number with a payload, which must come back bit for bit.
  layouts::grid_header h;
  std::memcpy(h.title, "the title of a grid, fifty-six characters, blank padded ", 56);
  std::memcpy(h.ident, "ident 8c", 8);
  h.ncol = 0x01020304;
  h.nrow = -2;
  h.nval = 7;
  h.x0 = 1.5f;
  h.dx = -0.0f;
  h.y0 = std::bit_cast<float>(0x7fc01234u);
  h.dy = -5.0f;
  std::array<std::byte, 92> b;
  b.fill(std::byte{0xEE});
  layouts::encode_grid_header(h, b);

  EXPECT_EQ(text_at(b, 0, 56), std::string(h.title, 56));
  EXPECT_EQ(text_at(b, 56, 8), "ident 8c");
  const struct {
    std::size_t offset;
    std::uint32_t word;
  } words[] = {
      {64, 0x01020304u}, {68, 0xfffffffeu}, {72, 7u},          {76, 0x3fc00000u},
      {80, 0x80000000u}, {84, 0x7fc01234u}, {88, 0xc0a00000u},
  };
  for (const auto& w : words) EXPECT_EQ(word_at(b, w.offset), w.word) << "offset " << w.offset;

  const layouts::grid_header d = layouts::decode_grid_header(b);
  EXPECT_EQ(std::memcmp(d.title, h.title, 56), 0);
  EXPECT_EQ(std::memcmp(d.ident, h.ident, 8), 0);
  EXPECT_EQ(d.ncol, h.ncol);
  EXPECT_EQ(d.nrow, -2);
  EXPECT_EQ(d.nval, 7);
  EXPECT_EQ(bits(d.x0), bits(1.5f));
  EXPECT_EQ(bits(d.dx), 0x80000000u);
  EXPECT_EQ(bits(d.y0), 0x7fc01234u);
  EXPECT_EQ(bits(d.dy), bits(-5.0f));
  EXPECT_TRUE(layouts::has_column_record(d));
}

TEST(grid_row_layout, nodes_follow_the_rowlead_column_by_column) {
  // ncol 3 and nval 2: 7 reals, the rowlead then two values per column; columns 2 to 3 are
  // positions 4 to 7 counted from 1, so indices 3 to 6 counted from the rowlead's 0.
  EXPECT_EQ(layouts::row_nodes(3, 2), 6);
  EXPECT_EQ(layouts::row_values(layouts::row_nodes(3, 2)), 7);
  EXPECT_EQ(layouts::row_record_bytes(6), 28u);
  EXPECT_EQ(layouts::node_value_index(2, 1, 2), 3);
  EXPECT_EQ(layouts::node_value_index(3, 2, 2), 6);
  // Counts of a header at its limits are held in 64 bits.
  EXPECT_EQ(layouts::row_nodes(INT32_MAX, INT32_MAX), std::int64_t{INT32_MAX} * INT32_MAX);
  EXPECT_EQ(layouts::column_record_bytes(3), 12u);
  EXPECT_EQ(layouts::column_record_bytes(-1), 0u);
}

TEST(station_layouts, post_and_point_records_field_by_field) {
  layouts::post_record p;
  std::memcpy(p.name, "STN  12 ", 8);
  p.x = -75.5f;
  p.y = 45.25f;
  const float values[6] = {1.0f, -2.0f, 0.5f, 1e30f, -0.0f, std::bit_cast<float>(0xffc00001u)};
  std::memcpy(p.values, values, sizeof values);
  std::array<std::byte, 40> b;
  layouts::encode_post(p, b);
  EXPECT_EQ(text_at(b, 0, 8), "STN  12 ");
  const std::uint32_t post_words[] = {0xc2970000u, 0x42350000u, 0x3f800000u, 0xc0000000u,
                                      0x3f000000u, 0x7149f2cau, 0x80000000u, 0xffc00001u};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(word_at(b, 8 + 4 * i), post_words[i]) << "word " << i;
  const layouts::post_record q = layouts::decode_post(b);
  EXPECT_EQ(std::memcmp(q.name, p.name, 8), 0);
  EXPECT_EQ(bits(q.x), bits(p.x));
  EXPECT_EQ(bits(q.y), bits(p.y));
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(bits(q.values[i]), bits(values[i])) << "value " << i;

  std::array<std::byte, 12> r;
  layouts::encode_point({1.0f, -1.0f, 2.0f}, r);
  EXPECT_EQ(word_at(r, 0), 0x3f800000u);
  EXPECT_EQ(word_at(r, 4), 0xbf800000u);
  EXPECT_EQ(word_at(r, 8), 0x40000000u);
  const layouts::point_record t = layouts::decode_point(r);
  EXPECT_EQ(t.x, 1.0f);
  EXPECT_EQ(t.y, -1.0f);
  EXPECT_EQ(t.z, 2.0f);

  // A post record in general: the name, two coordinates and any number of values.
  EXPECT_EQ(layouts::post_record_bytes(0), 16u);
  EXPECT_EQ(layouts::post_record_bytes(6), 40u);
}

}  // namespace
