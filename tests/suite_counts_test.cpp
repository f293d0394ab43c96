// The count lines of the programs: the counts are 64-bit, and the lines keep their fields, so a
// count that fits is shown as before and one past 32 bits neither wraps nor shows a small number.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "mapconv/mapconv.h"
#include "postconv/postconv.h"
#include "support.h"
#include "xyzconv/xyzconv.h"

namespace {

struct count_lines : ::testing::Test, testsupport::console_on_buffers {
  void SetUp() override { start(""); }
  void TearDown() override { finish(); }
};

constexpr std::int64_t past_32_bits = (std::int64_t{1} << 32) + 5;  // 5 once wrapped to 32 bits

TEST_F(count_lines, keep_their_fields_for_64_bit_counts) {
  const struct {
    void (*write)(std::int64_t);
    std::int64_t count;
    const char* shown;
  } cases[] = {
      {xyzconv::write_count, 1500, "THERE WERE       1500 DATA POINTS PROCESSED\r\n\r\n"},
      {xyzconv::write_count, past_32_bits, "THERE WERE 4294967301 DATA POINTS PROCESSED\r\n\r\n"},
      {xyzconv::write_count, 10000000000, "THERE WERE ********** DATA POINTS PROCESSED\r\n\r\n"},
      {postconv::write_count, 57, "         57 records converted"},
      {postconv::write_count, past_32_bits, " 4294967301 records converted"},
      {[](std::int64_t n) { mapconv::write_counts(n - 5, n); }, 100,
       "    95 stations output from    100 input"},
      {[](std::int64_t n) { mapconv::write_counts(n, n); }, past_32_bits,
       "****** stations output from******* input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    start("");
    c.write(c.count);
    EXPECT_EQ(out(), c.shown);
  }
}

}  // namespace
