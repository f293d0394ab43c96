// The standard grid records through recio's record operations: the bytes written, and the
// reads of exact, longer, shorter and impossibly long records.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "gridwin/grid.h"
#include "gridwin_bytes.h"
#include "recio/errors.h"
#include "recio/files.h"
#include "recio/run.h"
#include "support.h"

namespace {

using gridbytes::reals;

// Checks the grid record readers and writers against files that gridbytes builds independently. A
// read test puts those bytes in in.grd and reads them through unit 10; a write test writes through
// unit 11 and compares the whole of out.grd. Tests that open in.grd once leave unit 10 to the
// reset in TearDown, while those that loop close it before the next pass opens it again.
struct grid_records : ::testing::Test {
  testsupport::scratch_dir dir;
  void SetUp() override { recio::reset_run(); }
  // Runs before dir is destroyed, so the reset happens while the scratch files still exist.
  void TearDown() override { recio::reset_run(); }

  void open_input(const std::string& bytes) {
    testsupport::write_file(dir / "in.grd", bytes);
    recio::open_file(10, dir / "in.grd", recio::form::unformatted, recio::status::existing);
  }
  void open_output() {
    // Looping tests reopen the out.grd of the pass before, so a short record after a longer one
    // also shows that no old bytes remain.
    recio::open_file(11, dir / "out.grd", recio::form::unformatted, recio::status::existing_or_new);
  }
  std::string close_output() {
    recio::close_file(11);
    return testsupport::read_file(dir / "out.grd");
  }
};

// 0 stands for no failure; an exception other than run_error passes through and fails the test.
int failure_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const recio::run_error& e) {
    return e.number();
  }
  return 0;
}

TEST_F(grid_records, header_round_trip) {
  gridbytes::header h;
  h.title = "a title of the grid";
  h.ident = "ident8ch";
  h.ncol = 3, h.nrow = -2, h.nval = 7;
  h.x0 = 1.5f, h.dx = -0.0f, h.y0 = -2.25f, h.dy = 1e30f;
  open_input(gridbytes::record_file({h.bytes()}));
  gridwin::header g{};
  gridwin::read_header(10, g);
  // The fields carry no terminator, hence the explicit lengths: 19 characters of title and 37
  // blanks.
  EXPECT_EQ(std::string(g.title, 56), h.title + std::string(56 - h.title.size(), ' '));
  EXPECT_EQ(std::string(g.ident, 8), h.ident);
  EXPECT_EQ(g.ncol, 3);
  EXPECT_EQ(g.nrow, -2);
  EXPECT_EQ(g.nval, 7);
  EXPECT_EQ(g.x0, 1.5f);
  EXPECT_TRUE(gridwin::has_column_record(g));  // a negative zero places columns by coordinates
  EXPECT_EQ(g.y0, -2.25f);
  EXPECT_EQ(g.dy, 1e30f);

  open_output();
  gridwin::write_header(11, g);
  // Only this byte comparison shows that dx kept its sign, since -0.0f and 0.0f compare equal as
  // floats.
  EXPECT_EQ(close_output(), gridbytes::record_file({h.bytes()}));
}

// The header is one record of 92 bytes: a shorter one ends the read with the short-record
// failure, a longer one gives its first 92 bytes and the next read starts at the next record.
TEST_F(grid_records, header_records_short_and_long) {
  gridbytes::header h;
  h.ncol = 2, h.nrow = 1, h.nval = 1;
  const std::string bytes = h.bytes();
  open_input(gridbytes::record_file({bytes.substr(0, 91), bytes}));
  gridwin::header g{};
  EXPECT_EQ(failure_of([&] { gridwin::read_header(10, g); }), recio::err::short_record);
  recio::close_file(10);

  open_input(gridbytes::record_file({bytes + reals({9}), reals({4, 5, 6})}));
  gridwin::read_header(10, g);
  EXPECT_EQ(g.ncol, 2);
  EXPECT_EQ(g.dy, 1.0f);
  gridwin::real_record rec;
  std::span<float> row = rec.read(10, 3);
  EXPECT_EQ(std::vector<float>(row.begin(), row.end()), (std::vector<float>{4, 5, 6}));
}

TEST_F(grid_records, row_records_across_segment_bounds) {
  // 4 + 4 x m bytes: 124, 128, 132, 256, 260 and an empty window's 4.
  for (std::size_t m : {0u, 30u, 31u, 32u, 63u, 64u}) {
    SCOPED_TRACE(m);
    std::vector<float> nodes;
    for (std::size_t k = 0; k < m; ++k) nodes.push_back(float(k) + 0.5f);
    open_output();
    gridwin::write_row(11, -3.0f, nodes);
    std::vector<float> all{-3.0f};
    all.insert(all.end(), nodes.begin(), nodes.end());
    const std::string expected = gridbytes::record_file({reals(all)});
    EXPECT_EQ(close_output(), expected);

    open_input(expected);
    gridwin::real_record rec;
    // The count includes the rowlead, so a row without nodes still asks for one value.
    std::span<float> got = rec.read(10, static_cast<std::int64_t>(all.size()));
    EXPECT_EQ(std::vector<float>(got.begin(), got.end()), all);
    recio::close_file(10);
  }
}

TEST_F(grid_records, column_record_of_a_window) {
  const std::vector<float> coords{1, 2, 3, 4};
  struct {
    std::int64_t c1, c2;
    std::vector<float> written;
  } cases[] = {
      {2, 3, {2, 3}},
      {1, 4, {1, 2, 3, 4}},
      {0, 2, {0, 1, 2}},
      {3, 6, {3, 4, 0, 0}},
      {-1, 5, {0, 0, 1, 2, 3, 4, 0}},
      {6, 7, {0, 0}},
      {3, 2, {}},
      {5, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.c1 << " to " << c.c2);
    open_output();
    // Columns outside 1 to 4 come out as 0: -1 to 5 gives two zeros, the four coordinates and one
    // zero. Reversed bounds still write a record, an empty one.
    gridwin::write_column_record(11, coords, c.c1, c.c2);
    EXPECT_EQ(close_output(), gridbytes::record_file({reals(c.written)}));
  }
}

// A long run of columns outside the grid crosses the zero block it is written from.
TEST_F(grid_records, column_record_far_outside_the_grid) {
  const std::vector<float> coords{7};
  open_output();
  // 40002 columns: -40000 to 0 give 40001 zeros, and column 1 gives the 7 at the end.
  gridwin::write_column_record(11, coords, -40000, 1);
  std::vector<float> expected(40002, 0.0f);
  expected.back() = 7;
  EXPECT_EQ(close_output(), gridbytes::record_file({reals(expected)}));
}

TEST_F(grid_records, reads_take_their_count_and_skip_the_rest) {
  open_input(gridbytes::record_file({reals({1, 2, 3, 4, 5}), reals({6, 7}), reals({8, 9, 10}), reals({})}));
  gridwin::real_record rec;
  std::span<float> a = rec.read(10, 3);
  EXPECT_EQ(std::vector<float>(a.begin(), a.end()), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(failure_of([&] { rec.read(10, 3); }), recio::err::short_record);
  std::span<float> b = rec.read(10, 3);  // the record after the short one
  EXPECT_EQ(std::vector<float>(b.begin(), b.end()), (std::vector<float>{8, 9, 10}));
  EXPECT_TRUE(rec.read(10, -5).empty());  // a count below 1 reads nothing and passes the record
  // Had the read before left the empty record in place, this would be short_record instead.
  EXPECT_EQ(failure_of([&] { rec.read(10, 1); }), recio::err::end_of_file);
}

// Counts that ask for more than the file holds fail as short records without reserving what
// they ask for (the largest would be 2^64 bytes).
TEST_F(grid_records, impossible_counts_are_short_records) {
  // The first two counts exceed 32 bits, and the second comes to just under 2^64 bytes. 40 values
  // are only 160 bytes, no more than the file's size, so the record's own 39 values must refuse
  // them.
  for (std::int64_t count : {std::int64_t{INT_MAX} + 1, std::int64_t{INT_MAX} * INT_MAX + 1, std::int64_t{40}}) {
    SCOPED_TRACE(count);
    open_input(gridbytes::record_file({reals(std::vector<float>(39, 1.0f)), reals({2})}));
    gridwin::real_record rec;
    EXPECT_EQ(failure_of([&] { rec.read(10, count); }), recio::err::short_record);
    // The failed read must still have passed the whole first record, or this would return 1.0f.
    std::span<float> next = rec.read(10, 1);
    // Ends the test here on an empty span, which next[0] would read out of bounds.
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0], 2.0f);
    recio::close_file(10);
  }
}

}  // namespace
