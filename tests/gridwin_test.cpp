// gridwin end to end: console bytes, exit status and the window grid files, byte for byte.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "gridwin/gridwin.h"
#include "gridwin_bytes.h"
#include "support.h"

namespace {

using gridbytes::f32;
using gridbytes::header;
using gridbytes::reals;
using testsupport::run_in_process;
using testsupport::run_result;
using testsupport::scratch_dir;

const std::string crlf = "\r\n";
const std::string ask_input = "enter input standard file name: ";
const std::string ask_coords = "do want to print column coordinate record(yes or no): ";
const std::string ask_create = "do you want to create a new standard file(yes or no): ";
const std::string ask_output = "enter output standard file name(<51 chars): ";
const std::string ask_window = "enter start & end row and start & end column(4 zeros to stop): ";
const std::string stopped = "Stop - Program terminated.\r\n";

// E15.7 of a whole number of at most seven digits: ".ddddddd" and the exponent that places it.
std::string e15(long k) {
  if (k == 0) return "   .0000000E+00";
  std::string d = std::to_string(std::labs(k));
  std::string p = std::to_string(d.size());
  d.resize(7, '0');
  return (k < 0 ? "  -." : "   .") + d + "E+0" + p;
}

std::string i4(long v) {
  std::string s = std::to_string(v);
  return s.size() > 4 ? "****" : std::string(4 - s.size(), ' ') + s;
}

// What the screen shows: a record's line end goes out in front of the next record; a prompt
// keeps its line open and the typed reply (not echoed) leaves no line open.
struct screen {
  std::string s;
  bool open = false;
  screen& line(const std::string& text) {
    if (open) s += crlf;
    s += text;
    open = true;
    return *this;
  }
  screen& ask(const std::string& prompt) {
    line(prompt);
    open = false;
    return *this;
  }
  screen& shown_header(const header& h) {
    std::string t = h.title, id = h.ident;
    t.resize(56, ' ');
    id.resize(8, ' ');
    line(t + id);
    return line(i4(h.ncol) + i4(h.nrow) + i4(h.nval) + e15(long(h.x0)) + e15(long(h.dx)) + e15(long(h.y0)) +
                e15(long(h.dy)));
  }
  // Values five to a line; no values make one empty line.
  screen& fives(const std::vector<long>& v) {
    if (v.empty()) return line("");
    for (std::size_t k = 0; k < v.size(); k += 5) {
      std::string l;
      for (std::size_t j = k; j < v.size() && j < k + 5; ++j) l += e15(v[j]);
      line(l);
    }
    return *this;
  }
  // A listed row of the test grids: its rowlead i, then node positions p1 to p2.
  screen& listed_row(int i, int p1, int p2) {
    line(e15(i));
    std::vector<long> v;
    for (int p = p1; p <= p2; ++p) v.push_back(long(gridbytes::node(i, p)));
    return fives(v);
  }
  screen& wrong(long r1, long r2, long u1, long u2) {
    return line("start & end row" + i4(r1) + i4(r2) + " or start & end column" + i4(u1) + i4(u2) +
                " are incorrect");
  }
  std::string stop() {
    if (open) s += crlf;
    return s + stopped;
  }
};

// The dialogue's start for a grid without a column coordinate record.
screen opening(const header& h) {
  screen sc;
  sc.ask(ask_input).shown_header(h).ask(ask_create);
  return sc;
}

// A row record of the window file: rowlead i, then node positions p1 to p2 of input row i.
std::string window_row(int i, int p1, int p2) {
  std::string s = f32(float(i));
  for (int p = p1; p <= p2; ++p) s += f32(gridbytes::node(i, p));
  return s;
}

struct gridwin_run : ::testing::Test {
  scratch_dir dir;
  run_result run(const std::string& grid, const std::string& input, std::vector<std::string> args = {}) {
    testsupport::write_file(dir / "in.grd", grid);
    return run_in_process(gridwin::run, input, std::move(args), dir.path().string());
  }
  std::string output() { return testsupport::read_file(dir / "out.grd"); }
};

TEST_F(gridwin_run, lists_one_node_exactly) {
  header h;
  h.title = "t";
  h.ident = "";
  h.dx = 5;
  run_result r = run(gridbytes::grid(h), "in.grd\nno\n1 1 1 1\n");
  EXPECT_EQ(r.out,
            "enter input standard file name: t" + std::string(63, ' ') + "\r\n" +
                "   1   1   1   .0000000E+00   .5000000E+01   .0000000E+00   .1000000E+01\r\n"
                "do you want to create a new standard file(yes or no): "
                "enter start & end row and start & end column(4 zeros to stop): "
                "   .1000000E+01\r\n   .1010000E+03\r\nStop - Program terminated.\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(gridwin_run, column_coordinate_question_and_listing) {
  struct {
    float dx;
    const char* reply;
    bool shown;
  } cases[] = {{0.0f, "NO", false}, {0.0f, "no", false}, {-0.0f, "NO", false},
               {0.0f, "No", true},  {0.0f, "yes", true}, {0.0f, "", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    header h;
    h.ncol = 6;
    h.dx = c.dx;
    // Row 1 follows the coordinates, so listing column 6 shows that they were read past.
    run_result r = run(gridbytes::grid(h, {10, 20, 30, 40, 50, 60}),
                       "in.grd\n" + std::string(c.reply) + "\nno\n1 1 6 6\n");
    screen sc;
    sc.ask(ask_input).shown_header(h).ask(ask_coords);
    if (c.shown) sc.fives({10, 20, 30, 40, 50, 60});
    sc.ask(ask_create).ask(ask_window).listed_row(1, 6, 6);
    EXPECT_EQ(r.out, sc.stop());
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(gridwin_run, no_columns_show_one_empty_line) {
  header h;
  h.ncol = 0;
  h.dx = 0;
  run_result r = run(gridbytes::grid(h, {}), "in.grd\nyes\nno\n0 0 0 0\n");
  screen sc;
  sc.ask(ask_input).shown_header(h).ask(ask_coords).fives({}).ask(ask_create).ask(ask_window);
  EXPECT_EQ(r.out, sc.stop());
}

TEST_F(gridwin_run, evenly_spaced_grid_starts_with_row_one) {
  header h;
  h.ncol = 2;
  h.nrow = 2;
  h.dx = 5;
  run_result r = run(gridbytes::grid(h), "in.grd\nno\n1 2 1 2\n");
  screen sc = opening(h);
  sc.ask(ask_window).listed_row(1, 1, 2).listed_row(2, 1, 2);
  EXPECT_EQ(r.out, sc.stop());
}

// Answer "yes" writes one window and ends after it; rows past the window are never read (the
// file here stops after row 3).
TEST_F(gridwin_run, yes_writes_one_window_and_ends) {
  header h;
  h.ncol = 5, h.nrow = 6, h.nval = 2;
  h.x0 = 100, h.dx = 10, h.y0 = 50, h.dy = -5;
  std::vector<std::string> recs{h.bytes()};
  for (int i = 1; i <= 3; ++i) recs.push_back(gridbytes::row(i, 10));
  const std::string grid = gridbytes::record_file(recs, false);

  header w = h;
  w.ncol = 3, w.nrow = 2, w.x0 = 110, w.y0 = 45;
  const std::string expected = gridbytes::record_file({w.bytes(), window_row(2, 3, 8), window_row(3, 3, 8)});
  for (const char* reply : {"YES", "yes"}) {
    SCOPED_TRACE(reply);
    run_result r = run(grid, "in.grd\n" + std::string(reply) + "\nout.grd\n2 3 2 4\n0 0 0 0\n");
    screen sc = opening(h);
    sc.ask(ask_output).ask(ask_window);
    EXPECT_EQ(r.out, sc.stop());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(output(), expected);
  }
}

TEST_F(gridwin_run, window_header_keeps_the_grid_relation) {
  header h;
  h.ncol = 4, h.nrow = 6, h.nval = 1;
  h.x0 = 100, h.dx = 10, h.y0 = 50, h.dy = -5;
  run(gridbytes::grid(h), "in.grd\nyes\nout.grd\n4 5 2 3\n");
  header w = h;
  w.ncol = 2, w.nrow = 2, w.x0 = 110, w.y0 = 35;
  EXPECT_EQ(output(), gridbytes::record_file({w.bytes(), window_row(4, 2, 3), window_row(5, 2, 3)}));
}

// 0.1 + 9 x 0.3 in 32-bit steps gives 2.79999995; formed in double and rounded once it is
// 2.80000019.
TEST_F(gridwin_run, window_origin_rounded_once) {
  header h;
  h.ncol = 10, h.nrow = 10;
  h.x0 = 0.1f, h.dx = 0.3f, h.y0 = 0.1f, h.dy = 0.3f;
  run(gridbytes::grid(h), "in.grd\nyes\nout.grd\n10 10 10 10\n");
  header w = h;
  w.ncol = 1, w.nrow = 1, w.x0 = 2.8000002f, w.y0 = 2.8000002f;
  EXPECT_EQ(output(), gridbytes::record_file({w.bytes(), window_row(10, 10, 10)}));
}

TEST_F(gridwin_run, window_reply_not_integers) {
  header h;
  run_result r = run(gridbytes::grid(h), "in.grd\nno\n1.5 1 1 1\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("\r\nrun-time error F6101: READ(CON)\r\n- ", 0), 0u) << r.err;
}

// Row records of 124 to 284 bytes: one segment, exactly 128, just over, two full, and more.
TEST_F(gridwin_run, window_rows_across_segment_bounds) {
  header h;
  h.ncol = 70, h.nrow = 2;
  const std::string grid = gridbytes::grid(h);
  for (int c1 : {1, 5}) {
    for (int m : {30, 31, 32, 63, 64, 65, 66}) {
      SCOPED_TRACE(testing::Message() << "c1 " << c1 << " values " << m);
      const int c2 = c1 + m - 1;
      std::filesystem::remove(dir / "out.grd");
      run(grid, "in.grd\nyes\nout.grd\n1 2 " + std::to_string(c1) + " " + std::to_string(c2) + "\n");
      header w = h;
      w.ncol = m, w.x0 = float(c1 - 1);
      EXPECT_EQ(output(), gridbytes::record_file({w.bytes(), window_row(1, c1, c2), window_row(2, c1, c2)}));
    }
  }
}

// Listed windows follow each other forward: rows before a window are read without being shown,
// a start row already passed starts at the next unread row, and an end row already passed lists
// to the last row and ends.
TEST_F(gridwin_run, listed_windows_read_forward_only) {
  header h;
  h.ncol = 3, h.nrow = 6;
  run_result r = run(gridbytes::grid(h), "in.grd\nno\n1 2 1 1\n4 4 2 2\n1 5 3 3\n2 2 1 3\n");
  screen sc = opening(h);
  sc.ask(ask_window).listed_row(1, 1, 1).listed_row(2, 1, 1);
  sc.ask(ask_window).listed_row(4, 2, 2);
  sc.ask(ask_window).listed_row(5, 3, 3);
  sc.ask(ask_window).listed_row(6, 1, 3);
  EXPECT_EQ(r.out, sc.stop());
  EXPECT_EQ(r.status, 0);
}

TEST_F(gridwin_run, listing_ends_at_the_last_row) {
  header h;
  h.ncol = 7, h.nrow = 3, h.nval = 1;
  run_result r = run(gridbytes::grid(h), "in.grd\nNO\n2 3 1 7\n");
  screen sc = opening(h);
  sc.ask(ask_window).listed_row(2, 1, 7).listed_row(3, 1, 7);
  EXPECT_EQ(r.out, sc.stop());
}

TEST_F(gridwin_run, stop_replies) {
  header h;
  h.nrow = 2;
  for (const char* reply : {"0 0 0 0\n", "0/\n", "0\n1\n2\n3\n", "", "\x1a\n", "0,,,\n"}) {
    SCOPED_TRACE(reply);
    run_result r = run(gridbytes::grid(h), "in.grd\nno\n" + std::string(reply));
    screen sc = opening(h);
    sc.ask(ask_window);
    EXPECT_EQ(r.out, sc.stop());
    EXPECT_EQ(r.status, 0);
  }
}

// A wrong window shows its rows and its columns as value numbers and ends with status 2.
TEST_F(gridwin_run, wrong_windows) {
  struct {
    int nval;
    const char* window;
    long r1, r2, u1, u2;
  } cases[] = {
      {1, "1 9 1 1", 1, 9, 1, 1},      {3, "7 7 2 4", 7, 7, 4, 12},   {1, "-1 2 1 1", -1, 2, 1, 1},
      {1, "1 -2 1 1", 1, -2, 1, 1},    {1, "1 1 1 4", 1, 1, 1, 4},    {2, "1 1 0 1", 1, 1, -1, 2},
      {1, "1 1 -3 1", 1, 1, -3, 1},    {1, "1 1 1 -1", 1, 1, 1, -1},  {1, "7 1 1 1", 7, 1, 1, 1},
      {3, "1 1 2147483647 2147483647", 1, 1, 100000, 100000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window);
    header h;
    h.ncol = 3, h.nrow = 6, h.nval = c.nval;
    run_result r = run(gridbytes::grid(h), "in.grd\nno\n" + std::string(c.window) + "\n");
    screen sc = opening(h);
    sc.ask(ask_window).wrong(c.r1, c.r2, c.u1, c.u2);
    EXPECT_EQ(r.out, sc.stop());
    EXPECT_EQ(r.status, 2);
  }
}

// Column 0 is the rowlead's place when a node holds one value: the window then starts with it.
TEST_F(gridwin_run, column_zero_takes_the_rowlead) {
  header h;
  h.ncol = 3, h.nrow = 2;
  run_result r = run(gridbytes::grid(h), "in.grd\nno\n1 1 0 1\n0 0 0 0\n");
  screen sc = opening(h);
  sc.ask(ask_window).line(e15(1)).fives({1, 101}).ask(ask_window);
  EXPECT_EQ(r.out, sc.stop());
  EXPECT_EQ(r.status, 0);
}

// A wrong window is refused before anything is written for it: an output grid that existed keeps
// its bytes, including for a column range that would ask for a huge column coordinate record.
TEST_F(gridwin_run, wrong_window_writes_nothing) {
  header h;
  h.ncol = 3, h.nrow = 6, h.dx = 0, h.x0 = 7;
  const std::vector<float> coords{10, 20, 30};
  for (const char* window : {"1 9 0 2", "1 1 1 300000000"}) {
    SCOPED_TRACE(window);
    testsupport::write_file(dir / "out.grd", "old bytes");
    run_result r = run(gridbytes::grid(h, coords), "in.grd\nno\nyes\nout.grd\n" + std::string(window) + "\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(output(), "old bytes");
  }
  run_result r = run(gridbytes::grid(h, coords), "in.grd\nno\nyes\nout.grd\n1 9 0 2\n");
  screen sc;
  sc.ask(ask_input).shown_header(h).ask(ask_coords).ask(ask_create).ask(ask_output).ask(ask_window);
  sc.wrong(1, 9, 0, 2);
  EXPECT_EQ(r.out, sc.stop());
}

// Bounds that run backwards are a wrong window when a header is to be written (a header cannot
// hold a negative count); a listed window with its end row before its start lists to the last
// row.
TEST_F(gridwin_run, reversed_windows) {
  header h;
  h.ncol = 4, h.nrow = 3;
  const struct {
    const char* create;
    const char* window;
    long r1, r2, u1, u2;
  } wrong[] = {{"yes", "1 2 4 1", 1, 2, 4, 1}, {"yes", "2 1 1 1", 2, 1, 1, 1}, {"YES", "1 2 4 1", 1, 2, 4, 1}};
  for (const auto& c : wrong) {
    SCOPED_TRACE(std::string(c.create) + " " + c.window);
    testsupport::write_file(dir / "out.grd", "old bytes");
    run_result r = run(gridbytes::grid(h), "in.grd\n" + std::string(c.create) + "\nout.grd\n" + c.window + "\n");
    EXPECT_EQ(r.status, 2);
    screen sc = opening(h);
    sc.ask(ask_output).ask(ask_window).wrong(c.r1, c.r2, c.u1, c.u2);
    EXPECT_EQ(r.out, sc.stop());
    EXPECT_EQ(output(), "old bytes");
  }
  run_result r = run(gridbytes::grid(h), "in.grd\nno\n2 1 1 1\n");
  EXPECT_EQ(r.status, 0);
  screen sc = opening(h);
  sc.ask(ask_window).listed_row(2, 1, 1).listed_row(3, 1, 1);
  EXPECT_EQ(r.out, sc.stop());
}

// An answer neither "yes" nor "no" is refused with status 2 before the output name is asked:
// nothing is opened, an existing output keeps its bytes, and the window line that follows is
// not taken as a name. "NO" and "YES" are still no and yes; a longer reply counts by its first
// three characters.
TEST_F(gridwin_run, create_answer_neither_yes_nor_no_is_refused) {
  header h;
  h.ncol = 3, h.nrow = 2;
  for (const char* reply : {"y", "Yes", " no", "yse", "", "No"}) {
    SCOPED_TRACE(std::string("reply '") + reply + "'");
    testsupport::write_file(dir / "out.grd", "old bytes");
    run_result r = run(gridbytes::grid(h), "in.grd\n" + std::string(reply) + "\n1 2 1 2\n");
    EXPECT_EQ(r.status, 2);
    screen sc = opening(h);
    sc.line("the create question takes yes or no (or YES, NO), not '" + std::string(reply) + "'");
    EXPECT_EQ(r.out, sc.stop());
    EXPECT_EQ(output(), "old bytes");
    EXPECT_FALSE(testsupport::file_exists(dir / "1 2 1 2"));
  }
  for (const char* reply : {"NO", "no thanks"}) {
    run_result r = run(gridbytes::grid(h), "in.grd\n" + std::string(reply) + "\n1 1 1 1\n0 0 0 0\n");
    EXPECT_EQ(r.status, 0) << reply;
  }
}

// No 6001-value limit: a grid of 7000 columns with its column coordinate record.
TEST_F(gridwin_run, grid_wider_than_6001_values) {
  header h;
  h.ncol = 7000, h.nrow = 3, h.dx = 0;
  std::vector<float> coords;
  for (int j = 1; j <= 7000; ++j) coords.push_back(float(j) / 4);
  run_result r = run(gridbytes::grid(h, coords), "in.grd\nNO\nyes\nout.grd\n2 3 6990 7000\n");
  EXPECT_EQ(r.status, 0);
  header w = h;
  w.ncol = 11, w.nrow = 2, w.y0 = 1;
  EXPECT_EQ(output(), gridbytes::record_file({w.bytes(), reals(std::vector<float>(coords.end() - 11, coords.end())),
                                       window_row(2, 6990, 7000), window_row(3, 6990, 7000)}));
}

// Damaged and cut files end with the run-time error report; rows listed before it stay shown.
TEST_F(gridwin_run, damaged_grids) {
  header even;
  even.ncol = 2, even.nrow = 3;
  header spaced = even;
  spaced.dx = 0;
  header huge = even;
  huge.ncol = INT_MAX;
  header huger = huge;
  huger.nval = INT_MAX;
  header huge_coords = huge;
  huge_coords.dx = 0;
  header many_rows = even;
  many_rows.nrow = INT_MAX;
  const std::string r1 = gridbytes::row(1, 2), r2 = gridbytes::row(2, 2), r3 = gridbytes::row(3, 2);
  const std::string full = gridbytes::record_file({even.bytes(), r1, r2, r3});
  struct {
    const char* what;
    std::string grid;
    const char* replies;
    int number;
  } cases[] = {
      {"rows missing", gridbytes::record_file({even.bytes(), r1, r2}), "no\n1 3 1 2\n", 6501},
      {"no end mark", gridbytes::record_file({even.bytes(), r1}, false), "no\n1 3 1 2\n", 6501},
      {"cut in a row", full.substr(0, full.size() - 6), "no\n1 3 1 2\n", 6501},
      {"short row", gridbytes::record_file({even.bytes(), r1, r2.substr(0, 8), r3}), "no\n1 3 1 2\n", 6508},
      {"short header", gridbytes::record_file({even.bytes().substr(0, 88)}), "", 6508},
      {"no header", gridbytes::record_file({}), "", 6501},
      {"short coordinates", gridbytes::record_file({spaced.bytes(), reals({1}), r1}), "NO\n", 6508},
      {"huge ncol", gridbytes::record_file({huge.bytes(), r1, r2, r3}), "no\n1 1 1 1\n", 6508},
      {"huge ncol and nval", gridbytes::record_file({huger.bytes(), r1, r2, r3}), "no\n1 1 1 1\n", 6508},
      {"huge coordinates", gridbytes::record_file({huge_coords.bytes(), reals({1, 2})}), "NO\n", 6508},
      {"huge nrow", gridbytes::record_file({many_rows.bytes(), r1, r2, r3}), "no\n3 2147483647 1 1\n", 6501},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    run_result r = run(c.grid, "in.grd\n" + std::string(c.replies));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("\r\nrun-time error F" + std::to_string(c.number) + ": READ(in.grd)\r\n- ", 0), 0u)
        << r.err;
  }
}

TEST_F(gridwin_run, rows_listed_before_a_cut_stay_shown) {
  header h;
  h.ncol = 2, h.nrow = 3;
  run_result r = run(gridbytes::record_file({h.bytes(), gridbytes::row(1, 2)}), "in.grd\nno\n1 3 1 2\n");
  screen sc = opening(h);
  sc.ask(ask_window).listed_row(1, 1, 2);
  EXPECT_EQ(r.out.substr(0, sc.s.size()), sc.s);
  EXPECT_EQ(r.status, 1);
}

TEST_F(gridwin_run, missing_input_file) {
  run_result r = run_in_process(gridwin::run, "absent.grd\n", {}, dir.path().string());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("\r\nrun-time error F6416: OPEN(absent.grd)\r\n- ", 0), 0u) << r.err;
}

// Window counts beyond a header's 32-bit fields are refused instead of wrapping around: columns
// 0 to 2147483647 lie in a grid that wide when a node holds one value.
TEST_F(gridwin_run, window_too_wide_for_a_header) {
  header h;
  h.ncol = 2147483647;
  // The header alone: the refusal comes before any row is read.
  run_result r = run(gridbytes::record_file({h.bytes()}), "in.grd\nyes\nout.grd\n1 1 0 2147483647\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("does not fit"), std::string::npos) << r.err;
}

// The input grid named again as the output, by its own name or another path to it, stays as it
// was.
TEST_F(gridwin_run, output_naming_the_input_is_refused) {
  header h;
  h.nrow = 2;
  const std::string grid = gridbytes::grid(h);
  for (const char* name : {"in.grd", "./in.grd", "link.grd"}) {
    SCOPED_TRACE(name);
    testsupport::write_file(dir / "in.grd", grid);
    std::filesystem::remove(dir / "link.grd");
    std::filesystem::create_hard_link(dir / "in.grd", dir / "link.grd");
    run_result r = run_in_process(gridwin::run, "in.grd\nyes\n" + std::string(name) + "\n1 2 1 1\n", {},
                                  dir.path().string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(testsupport::read_file(dir / "in.grd"), grid);
  }
}

TEST_F(gridwin_run, blank_names_take_the_arguments) {
  header h;
  h.nrow = 2;
  run_result r = run(gridbytes::grid(h), "\nyes\n   \n2 2 1 1\n", {"in.grd", "out.grd"});
  EXPECT_EQ(r.status, 0);
  header w = h;
  w.nrow = 1, w.y0 = 1;
  EXPECT_EQ(output(), gridbytes::record_file({w.bytes(), window_row(2, 1, 1)}));
}

TEST(gridwin_program, real_runs) {
  scratch_dir dir;
  header h;
  h.ncol = 3, h.nrow = 4;
  testsupport::write_file(dir / "in.grd", gridbytes::grid(h));
  const std::string program = testsupport::program_path("gridwin");

  run_result r = testsupport::run_process(program, "in.grd\nyes\nout.grd\n2 3 2 3\n", {}, dir.path().string());
  EXPECT_EQ(r.status, 0);
  screen sc = opening(h);
  sc.ask(ask_output).ask(ask_window);
  EXPECT_EQ(r.out, sc.stop());
  header w = h;
  w.ncol = 2, w.nrow = 2, w.x0 = 1, w.y0 = 1;
  EXPECT_EQ(testsupport::read_file(dir / "out.grd"),
            gridbytes::record_file({w.bytes(), window_row(2, 2, 3), window_row(3, 2, 3)}));

  r = testsupport::run_process(program, "in.grd\nno\n1 5 1 1\n", {}, dir.path().string());
  EXPECT_EQ(r.status, 2);
  sc = opening(h);
  sc.ask(ask_window).wrong(1, 5, 1, 1);
  EXPECT_EQ(r.out, sc.stop());
}

// The mistyped and the reversed window of a real run: status 2, the output grid as it was, the
// input unchanged.
TEST(gridwin_program, wrong_windows_write_nothing) {
  scratch_dir dir;
  header h;
  h.ncol = 3, h.nrow = 4, h.dx = 0;
  const std::string grid = gridbytes::grid(h, {10, 20, 30});
  testsupport::write_file(dir / "in.grd", grid);
  const std::string program = testsupport::program_path("gridwin");
  for (const char* window : {"1 1 1 300000000", "1 2 4 1"}) {
    SCOPED_TRACE(window);
    testsupport::write_file(dir / "out.grd", "old bytes");
    run_result r = testsupport::run_process(program, "in.grd\nno\nyes\nout.grd\n" + std::string(window) + "\n",
                                            {}, dir.path().string());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find(" are incorrect"), std::string::npos) << r.out;
    EXPECT_EQ(testsupport::read_file(dir / "out.grd"), "old bytes");
    EXPECT_EQ(testsupport::read_file(dir / "in.grd"), grid);
  }
}

}  // namespace
