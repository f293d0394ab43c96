// The mistakes a new user makes, run through the built programs: each ends with its report (or
// its own stop) and one more line that says where it went wrong, with the whole standard error
// and the exit status as a user sees them. A run that drops stations says why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gridwin_bytes.h"
#include "record_bytes.h"
#include "support.h"

namespace {

using recordbytes::reals;
using recordbytes::record_file;
using testsupport::file_exists;
using testsupport::program_path;
using testsupport::read_file;
using testsupport::run_process;
using testsupport::run_result;
using testsupport::scratch_dir;
using testsupport::write_file;

// Column layout shared by the generated inputs and the expected messages: name in columns 1-8,
// then longitude in 9-18, latitude in 19-28 and elevation in 29-38. A changed width here also
// moves the column numbers and byte offsets written out further down.
const std::string stations_format = "(a8,2f10.4,f10.2)";

// Text kind 4 stations under stations_format: ALP01 to ALPnn about 105 degrees west, with the
// latitude field of station `bad` (when given) replaced by `field`.
std::string stations(int n, int bad = 0, const std::string& field = {}) {
  // Each line comes to 38 characters and a newline, 39 bytes in all, as long as `field` is exactly
  // 10 characters wide. BlocksOnSeveralThreadsSayTheSame computes byte positions from that fixed
  // length, so a shorter or longer field would put its replacements in the wrong place.
  std::string s;
  // Stations count from 1, so the default bad = 0 matches none and gives an input with no replaced
  // field.
  for (int i = 1; i <= n; ++i) {
    std::string name = "ALP" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    // Padding to 8 keeps the later columns in place while the number grows: ALP01, ALP700 and
    // ALP3000 fill the same width.
    name.resize(8, ' ');
    s += name;
    s += "  104.9903";
    s += i == bad ? field : std::string("   39.7392");
    s += "   1609.34\n";
  }
  return s;
}

// A command file of three lines: the names, the kinds and format, the projection.
std::string command(const std::string& in, const std::string& out, const std::string& ifmt,
                    const std::string& projection = "iproj=1, cm=105") {
  return "&kolvat ifile='" + in + "', ofile='" + out + "'\n irec=4, jrec=2\n ifmt='" + ifmt + "'\n " +
         projection + " $end\n";
}

// The report opens with an empty line and ends each line with CR LF, since the tests compare
// standard error byte for byte. `where` carries its own label ("where:" or "why:") and may hold a
// line break, as the format case does to put a caret under the text.
std::string report(const std::string& head, const std::string& message, const std::string& where) {
  return "\r\nrun-time error " + head + "\r\n- " + message + "\r\n" + where + "\r\n";
}

// One row of the table: what to lay out in an empty folder, what to type, and what must come back.
// Fields are filled by position, so a new one belongs at the end with a default, or the existing
// rows shift.
struct mistake {
  const char* what;
  const char* program;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes, in the run's folder
  std::vector<std::string> folders;
  // One line per question, in the order the program asks: "points.bin\nout.lst\n" answers the
  // input name, then the output name.
  std::string keys;  // standard input
  int status;
  std::string err;   // the whole standard error
  // An empty string fits whatever was printed, so such a row leaves standard output unchecked.
  std::string out_tail;  // how standard output ends
  // A file name in the run's folder that the program must not have created; null, the default,
  // skips the check. The pointer is kept as it is, so it has to outlive the table, which string
  // literals do.
  const char* must_not_exist = nullptr;
};

std::vector<mistake> mistakes() {
  // A grid of 3 columns and 2 rows with the other header fields at their defaults. The lambda is
  // called on the spot so that the finished header can initialize a const.
  const std::string grid = gridbytes::grid([] {
    gridbytes::header h;
    h.ncol = 3;
    h.nrow = 2;
    return h;
  }());
  const std::string stop = "Stop - Program terminated.\r\n";
  // Ends with an opening apostrophe; the loop below adds the answer and the closing one, so that
  // the blank in " no" shows in the expected text.
  const std::string refused_answer = "the create question takes yes or no (or YES, NO), not '";
  // Status and standard error are independent: the swapped-coordinates row ends with status 0 and
  // still expects the account of dropped stations, because 104.9903 read as a latitude is beyond
  // 90.
  std::vector<mistake> m = {
      {"a letter in a latitude on line 13 of 20",
       "mapconv",
       {{"run.cmd", command("alpsbad.txt", "out.pst", stations_format)},
        {"alpsbad.txt", stations(20, 13, "   39.73x2")}},
       {},
       "run.cmd\n",
       1,
       report("F6103: READ(alpsbad.txt)", "character in real field is not part of a number, or the field is too long",
              "where: alpsbad.txt, line 13, columns 19-28 (F10.4): \"   39.73x2\""),
       "enter command filename or 'help':\r\n"},
      {"a format typo: f10,2 for f10.2",
       "mapconv",
       {{"run.cmd", command("stations.txt", "out.pst", "(a8,2f10.4,f10,2)")}, {"stations.txt", stations(3)}},
       {},
       "run.cmd\n",
       1,
       report("F6987: READ(stations.txt)", "format: F, D, E or G without . and d",
              "where: ifmt in run.cmd, line 3: (a8,2f10.4,f10,2)\r\n"
              "                                              ^"),
       "enter command filename or 'help':\r\n"},
      {"I editing for the reals of a station",
       "mapconv",
       {{"run.cmd", command("stations.txt", "out.pst", "(a8,2i10,f10.2)")}, {"stations.txt", stations(3)}},
       {},
       "run.cmd\n",
       1,
       report("F6206: READ(stations.txt)", "real item requires the D, E, F or G edit descriptor",
              "where: stations.txt, line 1, columns 9-18 (I10): \"  104.9903\""),
       "enter command filename or 'help':\r\n"},
      {"a projection number that is not whole",
       "mapconv",
       {{"run.cmd", command("stations.txt", "out.pst", stations_format, "iproj=4.5, cm=105")},
        {"stations.txt", stations(3)}},
       {},
       "run.cmd\n",
       1,
       report("F6101: READ(internal)", "character in integer field is not part of an integer",
              "where: run.cmd, line 4, columns 8-10: iproj=4.5, but iproj takes a whole number"),
       "enter command filename or 'help':\r\n"},
      {"an output in a folder that does not exist",
       "mapconv",
       {{"run.cmd", command("stations.txt", "nofolder/out.pst", stations_format)}, {"stations.txt", stations(3)}},
       {},
       "run.cmd\n",
       1,
       report("F6416: OPEN(nofolder/out.pst)", "file not found",
              "why: no such folder: nofolder (create it first, or correct the name)"),
       "enter command filename or 'help':\r\n"},
      {"a folder as the input",
       "mapconv",
       {{"run.cmd", command("survey", "out.pst", stations_format)}},
       {"survey"},
       "run.cmd\n",
       1,
       report("F6414: OPEN(survey)", "access to the file denied", "why: it is a folder, not a file"),
       "enter command filename or 'help':\r\n",
       "out.pst"},
      {"an input that is not there",
       "xyzconv",
       {},
       {},
       "points.bin\nout.lst\n",
       1,
       report("F6416: OPEN(points.bin)", "file not found",
              "why: no such file: check the name and the folder the program runs in"),
       "ENTER INPUT FILE NAME: "},
      {"latitude and longitude swapped in the data",
       "mapconv",
       {{"run.cmd", command("swapped.txt", "out.pst", stations_format)},
        {"swapped.txt", "ALP01       39.7392  104.9903   1609.34\nALP02       40.0150  105.2705   1655.06\n"}},
       {},
       "run.cmd\n",
       0,
       "2 stations dropped: latitude beyond 90 degrees; the first: ALP01, record 1 of swapped.txt. Check the order "
       "of longitude and latitude in the records and in ifmt, and dcon.\r\n",
       "     0 stations output from      2 input\r\n" + stop},
      {"a binary post file with a record too short",
       "postconv",
       {{"posts.bin", record_file({"STA1    " + reals({1, 2, 3}), "STA2    " + reals({4, 5, 6}), "STA3    "})}},
       {},
       "posts.bin\nout.txt\n",
       1,
       report("F6508: READ(posts.bin)", "record holds fewer bytes than the read list asks for",
              "where: posts.bin, record 3, which starts at byte 45 of the file"),
       {}},
      {"a grid that ends before its rows",
       "gridwin",
       {{"in.grd", grid.substr(0, grid.size() - 10)}},
       {},
       "in.grd\nno\n1 2 1 3\n",
       1,
       report("F6501: READ(in.grd)", "end of file met",
              "where: in.grd, record 3, which starts at byte 113 of the file; the file ends before that record is "
              "whole"),
       {}},
      {"a window bound that is not a whole number",
       "gridwin",
       {{"in.grd", grid}},
       {},
       "in.grd\nno\n1 2 1.5 3\n",
       1,
       report("F6101: READ(CON)", "character in integer field is not part of an integer",
              "where: standard input, line 3, columns 5-7: \"1.5\""),
       {}},
  };
  // The create question's answers that are neither yes nor no: refused before the output name
  // is asked, so the window line that follows is never taken as a name.
  for (const char* answer : {"y", "Yes", " no", "yse"}) {
    // The refusal is expected on standard output with status 2, and standard error stays empty.
    // Had the answer passed as a yes, the next line typed would have become the output name, so a
    // file called "1 2 1 2" would be the trace of it.
    m.push_back({"a create answer that is neither yes nor no",
                 "gridwin",
                 {{"in.grd", grid}},
                 {},
                 "in.grd\n" + std::string(answer) + "\n1 2 1 2\n",
                 2,
                 "",
                 refused_answer + answer + "'\r\n" + stop,
                 "1 2 1 2"});
  }
  return m;
}

TEST(SuiteWhere, EachMistakeSaysWhere) {
  for (const mistake& c : mistakes()) {
    SCOPED_TRACE(std::string(c.program) + ": " + c.what);
    // A new folder for each row keeps one row's output from satisfying or spoiling the
    // must_not_exist check of another.
    scratch_dir dir;
    for (const auto& [name, bytes] : c.files) write_file(dir / name, bytes);
    for (const std::string& folder : c.folders) testsupport::fs::create_directory(dir.path() / folder);
    // The program runs inside the scratch folder, so the command files can use bare names and the
    // messages repeat them without a path that changes from run to run.
    const run_result r = run_process(program_path(c.program), c.keys, {}, dir.path().string());
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.out.ends_with(c.out_tail)) << r.out;
    // Inputs are read back after the run, failed runs included, to prove that the program left
    // their bytes alone.
    for (const auto& [name, bytes] : c.files) EXPECT_EQ(read_file(dir / name), bytes) << name << " changed";
    if (c.must_not_exist) {
      EXPECT_FALSE(file_exists(dir / c.must_not_exist)) << c.must_not_exist;
    }
  }
}

// A full disk, for a file and for the console, is the system's reason after the report.
TEST(SuiteWhere, AFullDiskSaysWhy) {
  // /dev/full is a Linux device on which writes fail with "no space left", which gives the error
  // without filling a real disk.
  if (!file_exists("/dev/full")) GTEST_SKIP() << "no full disk to be had";
  scratch_dir dir;
  write_file(dir / "run.cmd", command("stations.txt", "/dev/full", stations_format));
  write_file(dir / "stations.txt", stations(3));
  const run_result to_file = run_process(program_path("mapconv"), "run.cmd\n", {}, dir.path().string());
  // With only three stations the failure is expected at CLOSE, not at a WRITE, so the program must
  // check the close and still end with status 1.
  EXPECT_EQ(to_file.err, report("F6422: CLOSE(/dev/full)", "disk full: the file could not be written",
                                "why: the disk is full"));
  EXPECT_EQ(to_file.status, 1);
  write_file(dir / "out.cmd", command("stations.txt", "out.pst", stations_format));
  // The shell sends just standard output to the full device; standard error still reaches the
  // test. Through exec the program takes the shell's place, so the status is its own.
  const run_result console = run_process("/bin/sh", "out.cmd\n",
                                         {"-c", "exec '" + program_path("mapconv") + "' >/dev/full"}, dir.path().string());
  EXPECT_EQ(console.err, report("F6422: WRITE(CON)", "disk full: the file could not be written",
                                "why: the disk is full"));
  EXPECT_EQ(console.status, 1);
}

// The place of a bad field and the account of drops come out the same when a large input is
// converted in blocks on several threads: the record numbers count from the input's start.
TEST(SuiteWhere, BlocksOnSeveralThreadsSayTheSame) {
#ifdef _WIN32
  GTEST_SKIP() << "the variables are set through a POSIX shell";
#else
  // Ten characters, the width of the latitude field, so the line of station 2500 keeps its 39
  // bytes.
  const std::string bad = "   39.73x2";
  // 3000 lines of 39 bytes make 117000 bytes, many times the block size of 4096 set below, so the
  // stations of interest lie far apart in the input.
  std::string input = stations(3000, 2500, bad);
  // Stations 700 and 2000 beyond the poles.
  const auto put_latitude = [&](int station, const char* field) {
    // Lines before the station times 39, plus the 18 bytes of name and longitude: station 700
    // gives 699 * 39 + 18 = 27279. The replacement must be 10 characters, or the stations after it
    // move.
    input.replace(static_cast<std::size_t>(station - 1) * 39 + 18, 10, field);
  };
  put_latitude(700, "   95.0000");
  put_latitude(2000, "  -91.0000");
  scratch_dir dir;
  write_file(dir / "bad.txt", input);
  std::string good = input;
  // Mends station 2500 by the same arithmetic. The two latitudes beyond the poles stay in, so the
  // good run completes but still has drops to account for.
  good.replace(2499 * 39 + 18, 10, "   39.7392");
  write_file(dir / "good.txt", good);
  write_file(dir / "bad.cmd", command("bad.txt", "bad.pst", stations_format));
  write_file(dir / "good.cmd", command("good.txt", "good.pst", stations_format));
  const auto run_with = [&](const char* cmd, const char* threads) {
    // The assignments before exec reach the program as environment variables, without changing the
    // environment of the test process.
    return run_process("/bin/sh", std::string(cmd) + "\n",
                       {"-c", "RECIO_THREADS=" + std::string(threads) + " RECIO_BLOCK_SIZE=4096 exec '" +
                                  program_path("mapconv") + "'"},
                       dir.path().string());
  };
  for (const char* cmd : {"bad.cmd", "good.cmd"}) {
    // The single-thread run is the reference. Comparing the two runs shows that they agree, not
    // that they are right; the fixed texts after the loop settle that.
    const run_result one = run_with(cmd, "1");
    const run_result many = run_with(cmd, "4");
    EXPECT_EQ(many.err, one.err) << cmd;
    EXPECT_EQ(many.out, one.out) << cmd;
    EXPECT_EQ(many.status, one.status) << cmd;
  }
  const run_result bad_run = run_with("bad.cmd", "4");
  // The line number must be 2500, counted from the start of the input and not from the start of a
  // block. Searching for the place is enough here, as the loop has compared the whole text.
  EXPECT_NE(bad_run.err.find("where: bad.txt, line 2500, columns 19-28 (F10.4): \"   39.73x2\""), std::string::npos)
      << bad_run.err;
  const run_result good_run = run_with("good.cmd", "4");
  // The count must add up drops from distant parts of the input, and "the first" must be the
  // lowest record, 700, even if record 2000 is converted sooner.
  EXPECT_EQ(good_run.err,
            "2 stations dropped: latitude beyond 90 degrees; the first: ALP700, record 700 of good.txt. Check the "
            "order of longitude and latitude in the records and in ifmt, and dcon.\r\n");
#endif
}

}  // namespace
