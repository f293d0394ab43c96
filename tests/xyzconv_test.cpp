// xyzconv end to end: console bytes, exit status and the text file, byte for byte, for point
// files written here by hand in the segmented record layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record_bytes.h"
#include "support.h"
#include "xyzconv/xyzconv.h"

namespace {

using recordbytes::reals;
using recordbytes::record_file;
using testsupport::program_path;
using testsupport::read_file;
using testsupport::run_in_process;
using testsupport::run_process;
using testsupport::scratch_dir;
using testsupport::write_file;

const std::string stop = "Stop - Program terminated.\r\n";

std::string screen(long count) {
  std::string n = std::to_string(count);
  return "ENTER INPUT FILE NAME: ENTER OUTPUT FILE NAME: THERE WERE " + std::string(10 - n.size(), ' ') + n +
         " DATA POINTS PROCESSED\r\n\r\n\r\n" + stop;
}

// The start of a run-time error report; the description after "- " is the library's own.
void expect_report(const std::string& err, int number, const std::string& statement, const std::string& file) {
  const std::string head =
      "\r\nrun-time error F" + std::to_string(number) + ": " + statement + "(" + file + ")\r\n- ";
  EXPECT_EQ(err.substr(0, head.size()), head);
  EXPECT_GT(err.size(), head.size());
  EXPECT_EQ(err.substr(err.size() - 2), "\r\n");
}

TEST(XyzconvFixture, RecordFileMatchesTheWorkedLayout) {
  EXPECT_EQ(record_file({reals({1.0f, 2.0f, 3.0f})}),
            std::string("\x4B\x0C\x00\x00\x80\x3F\x00\x00\x00\x40\x00\x00\x40\x40\x0C\x82", 16));
  const std::string big = record_file({std::string(200, 'a')});
  ASSERT_EQ(big.size(), 206u);
  EXPECT_EQ(static_cast<unsigned char>(big[1]), 0x81u);
  EXPECT_EQ(static_cast<unsigned char>(big[130]), 0x81u);
  EXPECT_EQ(static_cast<unsigned char>(big[131]), 72u);
  EXPECT_EQ(static_cast<unsigned char>(big[204]), 72u);
}

// Every point gives one F11.5 line: no zero before the point, seven significant digits,
// asterisks for what does not fit.
TEST(Xyzconv, LinesAndConsole) {
  struct point {
    float x, y, z;
    const char* line;
  };
  const point points[] = {
      {1234.5f, -0.25f, 100.0f, " 1234.50000    -.25000  100.00000"},
      {12345.6789f, 0.0f, -1.0f, "12345.68000     .00000   -1.00000"},
      {100000.0f, -10000.0f, 99999.99f, "**********************99999.99000"},
      {-9999.99f, 0.000004f, 0.000006f, "-9999.99000     .00000     .00001"},
  };
  std::vector<std::string> records;
  std::string expected;
  for (const point& p : points) {
    records.push_back(reals({p.x, p.y, p.z}));
    expected += std::string(p.line) + "\r\n";
  }
  scratch_dir dir;
  write_file(dir / "pts.dat", record_file(records));
  const auto r = run_in_process(xyzconv::run, "pts.dat\npts.txt\n", {}, dir.path().string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, screen(4));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir / "pts.txt"), expected);
}

// The run of the dialogue example, as a real process: 1500 points, and an existing output
// file that was longer than the new text is cut to it.
TEST(Xyzconv, ProcessRunOf1500Points) {
  scratch_dir dir;
  std::vector<std::string> records;
  std::string expected;
  for (int i = 1; i <= 1500; ++i) {
    records.push_back(reals({static_cast<float>(i), 0.5f, -2.0f}));
    const std::string n = std::to_string(i) + ".00000";
    expected += std::string(11 - n.size(), ' ') + n + "     .50000   -2.00000\r\n";
  }
  write_file(dir / "pts.dat", record_file(records));
  write_file(dir / "pts.txt", std::string(200000, 'x'));
  const auto r = run_process(program_path("xyzconv"), "pts.dat\npts.txt\n", {}, dir.path().string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, screen(1500));
  EXPECT_NE(r.out.find("THERE WERE       1500 DATA POINTS PROCESSED"), std::string::npos);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir / "pts.txt"), expected);
}

// Only the first 12 bytes of a record count: longer records, in one segment or several, lose
// the rest; a post record gives its name halves as x and y and its x as z.
TEST(Xyzconv, LongRecordsGiveTheirFirstTwelveBytes) {
  std::string post = "STA00001" + reals({512.25f, 4093.5f, 12.5f, 0.0f, -3.25f, 1.0f, 2.0f, 3.0f});
  std::string multi = reals({1.0f, 2.0f, 3.0f}) + std::string(188, '\x7F');  // 200 bytes
  std::string exact = reals({-1.5f, 2.5f, 7.0f}) + std::string(244, '\x01');  // 256 bytes
  std::string sixteen = reals({4.0f, 5.0f, 6.0f, 99.0f});
  scratch_dir dir;
  write_file(dir / "in.bin", record_file({post, multi, exact, sixteen, post}));
  const auto r = run_in_process(xyzconv::run, "in.bin\nout.txt\n", {}, dir.path().string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, screen(5));
  const std::string post_line = "     .00000     .00000  512.25000\r\n";
  EXPECT_EQ(read_file(dir / "out.txt"), post_line +
                                            "    1.00000    2.00000    3.00000\r\n"
                                            "   -1.50000    2.50000    7.00000\r\n"
                                            "    4.00000    5.00000    6.00000\r\n" +
                                            post_line);
}

// An empty point file writes no line: a new output file is created empty, an existing one is
// left as it was.
TEST(Xyzconv, EmptyInputs) {
  for (const std::string& input : {std::string(), std::string("\x4B\x82")}) {
    for (bool existed : {false, true}) {
      SCOPED_TRACE(std::to_string(input.size()) + " input bytes, output existed " + std::to_string(existed));
      scratch_dir dir;
      write_file(dir / "in.bin", input);
      if (existed) write_file(dir / "out.txt", "old line\r\n");
      const auto r = run_in_process(xyzconv::run, "in.bin\nout.txt\n", {}, dir.path().string());
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, screen(0));
      ASSERT_TRUE(testsupport::file_exists(dir / "out.txt"));
      EXPECT_EQ(read_file(dir / "out.txt"), existed ? "old line\r\n" : "");
      EXPECT_EQ(read_file(dir / "in.bin"), input);
    }
  }
}

// A missing input file ends the run at its open, before the output name is asked.
TEST(Xyzconv, MissingInputStopsBeforeTheOutputName) {
  scratch_dir dir;
  const auto r = run_in_process(xyzconv::run, "none.bin\nout.txt\n", {}, dir.path().string());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.find("OUTPUT"), std::string::npos);
  EXPECT_EQ(r.out.substr(0, 23), "ENTER INPUT FILE NAME: ");
  expect_report(r.err, 6416, "OPEN", "none.bin");
  EXPECT_FALSE(testsupport::file_exists(dir / "out.txt"));
}

// An output file that cannot be created ends the run at its open, with the input untouched.
TEST(Xyzconv, OutputThatCannotBeCreated) {
  scratch_dir dir;
  const std::string input = record_file({reals({1.0f, 2.0f, 3.0f})});
  write_file(dir / "in.bin", input);
  const auto r = run_in_process(xyzconv::run, "in.bin\nnodir/out.txt\n", {}, dir.path().string());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "ENTER INPUT FILE NAME: ENTER OUTPUT FILE NAME: ");
  EXPECT_EQ(r.err.substr(0, 18), "\r\nrun-time error F");
  EXPECT_NE(r.err.find(": OPEN(nodir/out.txt)\r\n- "), std::string::npos);
  EXPECT_EQ(read_file(dir / "in.bin"), input);
}

// Failures in the record loop end the run at the failing record; the lines before it stay.
TEST(Xyzconv, FailuresKeepTheLinesWrittenBefore) {
  const std::string good = reals({1.0f, 2.0f, 3.0f});
  const std::string line = "    1.00000    2.00000    3.00000\r\n";
  std::string damaged = record_file({good, good});
  damaged[damaged.size() - 2] = '\x0B';  // trailing length byte of the second record
  struct failure {
    const char* what;
    std::string input;
    int number;
    int lines;
  };
  const failure cases[] = {
      {"no file mark", "just some text\r\n", 6419, 0},
      {"damaged segment", damaged, 6419, 1},
      {"8-byte record", record_file({good, good, reals({1.0f, 2.0f})}), 6508, 2},
      {"empty record", record_file({good, ""}), 6508, 1},
  };
  for (const failure& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    write_file(dir / "in.bin", c.input);
    const auto r = run_in_process(xyzconv::run, "in.bin\nout.txt\n", {}, dir.path().string());
    EXPECT_EQ(r.status, 1);
    expect_report(r.err, c.number, "READ", "in.bin");
    std::string expected;
    for (int i = 0; i < c.lines; ++i) expected += line;
    EXPECT_EQ(read_file(dir / "out.txt"), expected);
    EXPECT_EQ(read_file(dir / "in.bin"), c.input);
  }
}

// Blank answers take the command-line arguments in order; with none left, the library asks.
TEST(Xyzconv, BlankAnswersTakeTheArguments) {
  scratch_dir dir;
  write_file(dir / "in.bin", record_file({reals({1.0f, 2.0f, 3.0f})}));
  const auto r = run_process(program_path("xyzconv"), "\n   \n", {"in.bin", "out.txt"}, dir.path().string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, screen(1));
  EXPECT_EQ(read_file(dir / "out.txt"), "    1.00000    2.00000    3.00000\r\n");

  // An argument with blanks inside reaches the program as one name, on every host.
  write_file(dir / "in put.bin", record_file({reals({1.0f, 2.0f, 3.0f})}));
  const auto spaced = run_process(program_path("xyzconv"), "\n\n", {"in put.bin", "out put.txt"}, dir.path().string());
  EXPECT_EQ(spaced.status, 0) << spaced.err;
  EXPECT_EQ(read_file(dir / "out put.txt"), "    1.00000    2.00000    3.00000\r\n");

  const auto asked = run_in_process(xyzconv::run, "\nin.bin\nnew.txt\n", {}, dir.path().string());
  EXPECT_EQ(asked.status, 0);
  EXPECT_NE(asked.out.find("File name missing or blank - please enter file name\r\nUNIT 8? "), std::string::npos);
  EXPECT_EQ(read_file(dir / "new.txt"), "    1.00000    2.00000    3.00000\r\n");
}

}  // namespace
