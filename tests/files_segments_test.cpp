// Record transfer through lists of several pieces at every buffer edge: station records (a name
// and single values) between long records, read back piece by piece, and a long record damaged
// inside its run of full segments.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "recio/errors.h"
#include "recio/files.h"
#include "recio/files_internal.h"
#include "support.h"
#include "testing/records.h"

namespace {

using namespace recio;
using testsupport::read_file;
using testsupport::scratch_dir;
using testsupport::write_file;

std::string pattern(std::size_t n, int seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 13 + static_cast<std::size_t>(seed) * 31) % 251);
  return s;
}

using suitetest::framed_record;  // the reference layout

// A station record: an 8-character name, two reals and six reals, as four pieces.
struct station {
  char name[8];
  float lon, lat;
  float values[6];
};

std::vector<piece> pieces_of(station& s) {
  return {{s.name, 8}, piece_of(s.lon), piece_of(s.lat), piece_of(s.values)};
}

// A real's four bytes as the file holds them, little-endian on every host.
void put_le(char* at, float v) {
  std::uint32_t u;
  std::memcpy(&u, &v, 4);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>(u >> (8 * i));
}

std::string bytes_of(const station& s) {
  std::string b(40, '\0');
  std::memcpy(b.data(), s.name, 8);
  put_le(b.data() + 8, s.lon);
  put_le(b.data() + 12, s.lat);
  for (int v = 0; v < 6; ++v) put_le(b.data() + 16 + 4 * v, s.values[v]);
  return b;
}

class SegmentsAtBufferSizes : public ::testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override { detail::set_connection_buffer_size(GetParam()); }
  void TearDown() override {
    close_all();
    detail::set_connection_buffer_size(0);
  }
  scratch_dir dir;
};

TEST_P(SegmentsAtBufferSizes, StationRecordsBetweenLongRecordsRoundTrip) {
  const std::string file = dir / "mixed.bin";
  std::vector<station> stations(60);
  std::vector<std::string> longs;
  std::string expected = "\x4B";
  ASSERT_NO_THROW(open_file(8, file, form::unformatted, status::existing_or_new));
  for (std::size_t i = 0; i < stations.size(); ++i) {
    station& s = stations[i];
    std::memcpy(s.name, pattern(8, static_cast<int>(i)).data(), 8);
    s.lon = -100.0f - static_cast<float>(i);
    s.lat = 30.0f + static_cast<float>(i) / 7.0f;
    for (int v = 0; v < 6; ++v) s.values[v] = static_cast<float>(i * 6 + static_cast<std::size_t>(v));
    const std::vector<piece> p = pieces_of(s);
    // Every other record without its total; a long record after every seventh.
    ASSERT_NO_THROW(write_unformatted(8, p, i % 2 == 0 ? 40 : no_total));
    expected += framed_record(bytes_of(s));
    if (i % 7 == 3) {
      longs.push_back(pattern(128 * (1 + i % 4) + i % 3, static_cast<int>(i)));
      std::string& r = longs.back();
      ASSERT_NO_THROW(write_unformatted(8, {piece{r.data(), 4}, piece{r.data() + 4, r.size() - 4}}));
      expected += framed_record(r);
    }
  }
  ASSERT_NO_THROW(close_file(8));
  expected.push_back('\x82');
  EXPECT_EQ(read_file(file), expected);

  ASSERT_NO_THROW(open_file(8, file, form::unformatted, status::existing));
  std::size_t next_long = 0;
  for (std::size_t i = 0; i < stations.size(); ++i) {
    station got{};
    const std::vector<piece> p = pieces_of(got);
    ASSERT_EQ(read_unformatted(8, p, takes::end_and_error), 0) << i;
    EXPECT_EQ(bytes_of(got), bytes_of(stations[i])) << i;
    if (i % 7 == 3) {
      const std::string& r = longs[next_long++];
      // The long record into a short head piece, an empty piece and one long piece.
      std::string head(5, '\0'), rest(r.size() - 5, '\0');
      char none = 0;
      ASSERT_EQ(read_unformatted(8, {piece{head.data(), 5}, piece{&none, 0}, piece{rest.data(), rest.size()}},
                                 takes::end_and_error),
                0);
      EXPECT_EQ(head + rest, r) << i;
    }
  }
  station after{};
  const std::vector<piece> p = pieces_of(after);
  EXPECT_EQ(read_unformatted(8, p, takes::end_and_error), -1);
}

// The third of five full segments closed by a wrong trailing byte: the read fails with 6419
// and the piece holds the record's first three segments and nothing more.
TEST_P(SegmentsAtBufferSizes, DamageInsideFullSegmentsIsFoundWhereItIs) {
  const std::string record = pattern(5 * 128 + 10, 4);
  std::string file_bytes(1, '\x4B');
  file_bytes.append(framed_record(record));
  file_bytes.push_back('\x82');
  const std::size_t third_trail = 1 + 3 * 130 - 1;
  ASSERT_EQ(static_cast<unsigned char>(file_bytes[third_trail]), 0x81);
  file_bytes[third_trail] = '\x80';
  const std::string file = dir / "damaged.bin";
  write_file(file, file_bytes);

  ASSERT_NO_THROW(open_file(8, file, form::unformatted, status::existing));
  std::string got(record.size(), '-');
  EXPECT_EQ(read_unformatted(8, {piece{got.data(), got.size()}}, takes::end_and_error), err::bad_mark);
  EXPECT_EQ(got.substr(0, 3 * 128), record.substr(0, 3 * 128));
  EXPECT_EQ(got.substr(3 * 128), std::string(got.size() - 3 * 128, '-'));
  EXPECT_EQ(read_file(file), file_bytes);
}

INSTANTIATE_TEST_SUITE_P(BufferSizes, SegmentsAtBufferSizes,
                         ::testing::Values(std::size_t{1}, std::size_t{5}, std::size_t{41}, std::size_t{42},
                                           std::size_t{43}, std::size_t{131}, std::size_t{200}, std::size_t{1024},
                                           connection_buffer_size));

}  // namespace
