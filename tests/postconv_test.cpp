// postconv end to end: console bytes, exit status and the text file, byte for byte, for post
// files written here by hand in the segmented record layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "postconv/postconv.h"
#include "record_bytes.h"
#include "support.h"

namespace {

using recordbytes::reals;
using recordbytes::record_file;
using testsupport::file_exists;
using testsupport::program_path;
using testsupport::read_file;
using testsupport::run_in_process;
using testsupport::run_process;
using testsupport::scratch_dir;
using testsupport::write_file;

// A post record of `bytes` bytes: the name (cut when the record is shorter), then the reals
// 1, 2, 3, ... in whole words, then filler bytes for a length that is not a multiple of 4.
std::string post_record(const std::string& name, std::size_t bytes) {
  std::string r = name.substr(0, bytes < 8 ? bytes : 8);
  for (int v = 1; r.size() + 4 <= bytes; ++v) r += reals({static_cast<float>(v)});
  r.append(bytes - r.size(), '\x55');
  return r;
}

// The line of a post_record with k values: the values are small whole numbers, so F8.2 is
// the same as "%8.2f" here.
std::string post_line(const std::string& name, int k) {
  std::string s = name;
  char field[16];
  for (int v = 1; v <= k; ++v) {
    std::snprintf(field, sizeof field, "%8.2f", static_cast<double>(v));
    s += field;
  }
  return s + "\r\n";
}

const std::string prompts = "enter input file name: enter output file name: ";
const std::string stop = "Stop - Program terminated.\r\n";

std::string screen(long count) {
  const std::string n = std::to_string(count);
  return prompts + std::string(11 - n.size(), ' ') + n + " records converted\r\n" + stop;
}

void expect_report(const std::string& err, int number, const std::string& statement, const std::string& file) {
  const std::string head =
      "\r\nrun-time error F" + std::to_string(number) + ": " + statement + "(" + file + ")\r\n- ";
  EXPECT_EQ(err.substr(0, head.size()), head);
  EXPECT_GT(err.size(), head.size());
  EXPECT_EQ(err.substr(err.size() - 2), "\r\n");
}

// A run of the converter in a scratch directory on in.bin, writing out.txt.
struct conversion {
  scratch_dir dir;
  testsupport::run_result r;
  std::string output;

  explicit conversion(const std::string& input, const char* existing_output = nullptr) {
    write_file(dir / "in.bin", input);
    if (existing_output) write_file(dir / "out.txt", existing_output);
    r = run_in_process(postconv::run, "in.bin\nout.txt\n", {}, dir.path().string());
    output = read_file(dir / "out.txt");
    EXPECT_EQ(read_file(dir / "in.bin"), input);
  }
};

TEST(Postconv, LineOfAStationAndFieldsThatDoNotFit) {
  const std::string sta = "STA00001" + reals({512.25f, 4093.5f, 12.5f, 0.0f, -3.25f, 1.0f, 2.0f, 3.0f});
  const std::string wide =
      "ABCDEFGH" + reals({100000.0f, -10000.0f, 99999.99f, -9999.99f, -1234.5f, -12345.67f, 0.004f, 0.006f});
  const std::string zeros = std::string(8, '\0') + reals({1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f});
  conversion c(record_file({sta, wide, zeros}));
  EXPECT_EQ(c.r.status, 0);
  EXPECT_EQ(c.r.out, screen(3));
  EXPECT_EQ(c.r.err, "");
  EXPECT_EQ(c.output,
            "STA00001  512.25 4093.50   12.50     .00   -3.25    1.00    2.00    3.00\r\n"
            "ABCDEFGH****************99999.99-9999.99-1234.50********     .00     .01\r\n" +
                post_line(std::string(8, '\0'), 8));
}

// The dialogue example as a real process: 57 stations; the screen line of the count drops the
// record's first blank.
TEST(Postconv, ProcessRunOf57Stations) {
  std::vector<std::string> records;
  std::string expected;
  for (int i = 1; i <= 57; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "STA%05d", i);
    records.push_back(post_record(name, 40));
    expected += post_line(name, 8);
  }
  scratch_dir dir;
  write_file(dir / "stations.bin", record_file(records));
  const auto r = run_process(program_path("postconv"), "stations.bin\nstations.txt\n", {}, dir.path().string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, prompts + "         57 records converted\r\n" + stop);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir / "stations.txt"), expected);
}

// The first record's length in whole words fixes k for the file; k of 0 or less ends the run
// at the first line or the first read.
TEST(Postconv, FirstRecordLengthFixesTheValueCount) {
  struct probe_case {
    std::size_t bytes;
    int k;          // values per line when the run succeeds
    int number;     // else the failure
    const char* statement;
  };
  const probe_case cases[] = {
      {40, 8, 0, ""},       {42, 8, 0, ""},       {12, 1, 0, ""},
      {96, 22, 0, ""},      {100, 22, 0, ""},     {200, 22, 0, ""},
      {10, 0, 6982, "WRITE"}, {8, 0, 6982, "WRITE"}, {6, 0, 6508, "READ"},
      {2, 0, 6508, "READ"},   {0, 0, 6508, "READ"},
  };
  for (const probe_case& p : cases) {
    SCOPED_TRACE(std::to_string(p.bytes) + "-byte first record");
    conversion c(record_file({post_record("FIRST001", p.bytes), post_record("SECOND02", p.bytes)}));
    if (p.number == 0) {
      EXPECT_EQ(c.r.status, 0);
      EXPECT_EQ(c.r.out, screen(2));
      EXPECT_EQ(c.output, post_line("FIRST001", p.k) + post_line("SECOND02", p.k));
    } else {
      EXPECT_EQ(c.r.status, 1);
      EXPECT_EQ(c.r.out.substr(0, prompts.size()), prompts);
      expect_report(c.r.err, p.number, p.statement, p.statement[0] == 'W' ? "out.txt" : "in.bin");
      EXPECT_EQ(c.output, "");
    }
  }
}

// Later records longer than the first lose their extra values; a shorter one ends the run at
// that record, with the lines before it kept.
TEST(Postconv, LaterRecordsLongerAndShorter) {
  conversion c(record_file({post_record("STA00001", 40), post_record("STA00002", 100), post_record("STA00003", 41),
                            post_record("STA00004", 36), post_record("STA00005", 40)}));
  EXPECT_EQ(c.r.status, 1);
  expect_report(c.r.err, 6508, "READ", "in.bin");
  EXPECT_EQ(c.output, post_line("STA00001", 8) + post_line("STA00002", 8) + post_line("STA00003", 8));
}

TEST(Postconv, EmptyInputs) {
  for (const std::string& input : {std::string(), std::string("\x4B\x82")}) {
    for (const char* existing : {static_cast<const char*>(nullptr), "old line\r\n"}) {
      SCOPED_TRACE(std::to_string(input.size()) + " input bytes, output existed " + std::to_string(!!existing));
      conversion c(input, existing);
      EXPECT_EQ(c.r.status, 0);
      EXPECT_EQ(c.r.out, screen(0));
      EXPECT_TRUE(file_exists(c.dir / "out.txt"));
      EXPECT_EQ(c.output, existing ? existing : "");
    }
  }
}

// Failures of the input file itself: the probe takes them, the first read of the loop reports.
TEST(Postconv, UnreadableInputs) {
  std::string damaged = record_file({post_record("STA00001", 40), post_record("STA00002", 40)});
  damaged[1 + 1 + 40] = '\x27';  // trailing length byte of the first record
  struct failure {
    const char* what;
    std::string input;
  };
  const failure cases[] = {{"no file mark", "STA00001 1.0 2.0\r\n"}, {"damaged first record", damaged}};
  for (const failure& f : cases) {
    SCOPED_TRACE(f.what);
    conversion c(f.input);
    EXPECT_EQ(c.r.status, 1);
    expect_report(c.r.err, 6419, "READ", "in.bin");
    EXPECT_TRUE(file_exists(c.dir / "out.txt"));
    EXPECT_EQ(c.output, "");
  }
}

// A missing input file ends the run at its open: both names were asked, the output file was
// not opened.
TEST(Postconv, MissingInput) {
  scratch_dir dir;
  const auto r = run_in_process(postconv::run, "none.bin\nout.txt\n", {}, dir.path().string());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.substr(0, prompts.size()), prompts);
  expect_report(r.err, 6416, "OPEN", "none.bin");
  EXPECT_FALSE(file_exists(dir / "out.txt"));
}

// Blank answers take the command-line arguments in order.
TEST(Postconv, BlankAnswersTakeTheArguments) {
  scratch_dir dir;
  write_file(dir / "in.bin", record_file({post_record("STA00001", 40)}));
  const auto r = run_in_process(postconv::run, "\n\n", {"in.bin", "out.txt"}, dir.path().string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, screen(1));
  EXPECT_EQ(read_file(dir / "out.txt"), post_line("STA00001", 8));
}

}  // namespace
