// Faults met by the four built programs: a full disk, the end of the keyboard at every
// question, directories, device names, overlong and doubled file names, and damaged record
// files. Every run ends with its error report or its own stop, never by a signal, and leaves
// its input file as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gridwin_bytes.h"
#include "record_bytes.h"
#include "support.h"

namespace {

using recordbytes::reals;
using recordbytes::record_file;
using testsupport::program_path;
using testsupport::read_file;
using testsupport::run_process;
using testsupport::run_result;
using testsupport::scratch_dir;
using testsupport::write_file;

// One program with a good input file and the replies of a whole run; `in` and `out` stand in
// the replies (for mapconv, in its command file) for the input and output names.
struct program {
  const char* name;
  std::string input;                 // the bytes of a good input file
  std::vector<std::string> replies;  // keyboard lines, with {in} and {out} for the names
  const char* command_file = nullptr;
  bool last_reply_may_end = false;   // the end of input at the last question ends normally
  bool reads_to_the_end = true;      // its record loop takes the end of the input file
};

// Pieces one after the other (g++ 12 misreads chains of string additions).
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view part : parts) s.append(part);
  return s;
}

std::string join(const std::vector<std::string>& lines, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n && i < lines.size(); ++i) s.append(lines[i]).append("\n");
  return s;
}

std::string put_names(std::string s, const std::string& in, const std::string& out) {
  for (std::size_t at; (at = s.find("{in}")) != std::string::npos;) s.replace(at, 4, in);
  for (std::size_t at; (at = s.find("{out}")) != std::string::npos;) s.replace(at, 5, out);
  return s;
}

std::vector<program> programs() {
  gridbytes::header h;
  h.ncol = 3;
  h.nrow = 2;
  return {
      {"xyzconv", record_file({reals({1, 2, 3}), reals({4, 5, 6})}), {"{in}", "{out}"}},
      {"postconv", record_file({cat({"STA1    ", reals({1, 2})})}), {"{in}", "{out}"}},
      {"gridwin", gridbytes::grid(h), {"{in}", "yes", "{out}", "1,2,1,3"}, nullptr, true, false},
      {"mapconv", record_file({reals({75.5f, 40.25f, 13})}), {"run.cmd"},
       "&kolvat ifile='{in}' ofile='{out}' irec=1 jrec=1 &end\n"},
  };
}

// Runs a program in a fresh directory holding its input as in.dat (or the given bytes), with
// the first `lines` replies, and checks that the input is unchanged afterwards.
struct outcome {
  run_result r;
  std::string output;  // what out.dat holds afterwards ("" when absent)
};
outcome run(const program& p, const std::string& in_name, const std::string& out_name, const std::string& input,
            std::size_t lines = SIZE_MAX) {
  scratch_dir dir;
  write_file(dir / "in.dat", input);
  if (p.command_file) write_file(dir / "run.cmd", put_names(p.command_file, in_name, out_name));
  const std::string keys = put_names(join(p.replies, lines), in_name, out_name);
  outcome o{run_process(program_path(p.name), keys, {}, dir.path().string()), {}};
  EXPECT_EQ(read_file(dir / "in.dat"), input) << p.name << ": input file changed";
  if (testsupport::file_exists(dir / "out.dat")) o.output = read_file(dir / "out.dat");
  return o;
}

bool reports(const run_result& r, const char* number) {
  return r.status == 1 && r.err.find(cat({"run-time error F", number})) != std::string::npos;
}

TEST(SuiteFaults, GoodRunsEndNormally) {
  for (const program& p : programs()) {
    const outcome o = run(p, "in.dat", "out.dat", p.input);
    EXPECT_EQ(o.r.status, 0) << p.name << o.r.err;
    EXPECT_FALSE(o.output.empty()) << p.name;
  }
}

TEST(SuiteFaults, FullDiskEndsWithItsErrorReport) {
  if (!testsupport::file_exists("/dev/full")) GTEST_SKIP();
  for (const program& p : programs()) {
    const outcome o = run(p, "in.dat", "/dev/full", p.input);
    EXPECT_TRUE(reports(o.r, "6422")) << p.name << " status " << o.r.status << o.r.err;
  }
}

TEST(SuiteFaults, ConsoleOnAFullDiskEndsWithItsErrorReport) {
  // Standard output on /dev/full: the dialogue and listings cannot be written, and the run says
  // so instead of ending as a success.
  if (!testsupport::file_exists("/dev/full")) GTEST_SKIP();
  for (const program& p : programs()) {
    scratch_dir dir;
    write_file(dir / "in.dat", p.input);
    if (p.command_file) write_file(dir / "run.cmd", put_names(p.command_file, "in.dat", "out.dat"));
    const std::string keys = put_names(join(p.replies, SIZE_MAX), "in.dat", "out.dat");
    const run_result r = run_process("/bin/sh", keys, {"-c", cat({"exec ", program_path(p.name), " >/dev/full"})},
                                     dir.path().string());
    EXPECT_TRUE(reports(r, "6422")) << p.name << " status " << r.status << r.err;
    EXPECT_NE(r.err.find("WRITE(CON)"), std::string::npos) << p.name << r.err;
    EXPECT_EQ(read_file(dir / "in.dat"), p.input) << p.name;
  }
}

TEST(SuiteFaults, EndOfKeyboardAtEveryQuestion) {
  for (const program& p : programs()) {
    for (std::size_t lines = 0; lines < p.replies.size(); ++lines) {
      const outcome o = run(p, "in.dat", "out.dat", p.input, lines);
      if (p.last_reply_may_end && lines + 1 == p.replies.size())
        EXPECT_EQ(o.r.status, 0) << p.name << " after " << lines << " replies" << o.r.err;
      else
        EXPECT_TRUE(o.r.status == 1 && o.r.err.find("F6501: READ(CON)") != std::string::npos)
            << p.name << " after " << lines << " replies: status " << o.r.status << o.r.err;
    }
  }
}

TEST(SuiteFaults, NamesThatCannotServeAreRefused) {
  const struct {
    const char* what;
    const char* in;
    const char* out;
    const char* number;  // nullptr: any run-time error
  } cases[] = {
      {"input is a directory", "sub", "out.dat", nullptr},
      {"output is a directory", "in.dat", "sub", nullptr},
      {"output is the input under another name", "in.dat", "./in.dat", "6413"},
      {"output is the input in a longer path", "in.dat", "sub/../in.dat", "6413"},
      {"input is missing", "none.dat", "out.dat", "6416"},
  };
  for (const program& p : programs()) {
    for (const auto& c : cases) {
      scratch_dir dir;
      write_file(dir / "in.dat", p.input);
      testsupport::fs::create_directory(dir.path() / "sub");
      if (p.command_file) write_file(dir / "run.cmd", put_names(p.command_file, c.in, c.out));
      const run_result r =
          run_process(program_path(p.name), put_names(join(p.replies, SIZE_MAX), c.in, c.out), {}, dir.path().string());
      EXPECT_EQ(read_file(dir / "in.dat"), p.input) << p.name << ": " << c.what;
      EXPECT_TRUE(c.number ? reports(r, c.number) : r.status == 1 && r.err.find("run-time error F") != std::string::npos)
          << p.name << ": " << c.what << ": status " << r.status << r.err;
    }
  }
}

TEST(SuiteFaults, DeviceNames) {
  for (const program& p : programs()) {
    // The null device takes every record of a text output; an unformatted one is refused.
    const bool text_output = std::string(p.name) == "xyzconv" || std::string(p.name) == "postconv";
    for (const char* dev : {"NUL", "nul.dat"}) {
      const outcome o = run(p, "in.dat", dev, p.input);
      if (text_output)
        EXPECT_EQ(o.r.status, 0) << p.name << " " << dev << o.r.err;
      else
        EXPECT_TRUE(reports(o.r, "6202")) << p.name << " " << dev << ": status " << o.r.status << o.r.err;
      // As the input of an unformatted file, a device is refused.
      const outcome i = run(p, dev, "out.dat", p.input);
      EXPECT_TRUE(reports(i.r, "6202")) << p.name << " input " << dev << ": status " << i.r.status << i.r.err;
    }
  }
}

TEST(SuiteFaults, OverlongNamesAreRefused) {
  // Replies longer than the name variables: the run stops instead of opening a name that was
  // never given, also when the part beyond the variable follows blanks.
  const std::string long_in = cat({"in.dat", std::string(60, ' '), "tail"});
  for (const program& p : programs()) {
    if (p.command_file) continue;  // mapconv takes its names from the command file
    const outcome o = run(p, long_in, "out.dat", p.input);
    EXPECT_EQ(o.r.status, 2) << p.name << ": the tail beyond the variable was not seen" << o.r.err;
    EXPECT_NE(o.r.out.find("file name longer than"), std::string::npos) << p.name << o.r.out;
    EXPECT_EQ(o.output, "") << p.name;
  }
}

TEST(SuiteFaults, DamagedRecordFilesEndWithAReport) {
  for (const program& p : programs()) {
    const std::string good = p.input;
    const std::size_t first = static_cast<unsigned char>(good[1]);  // the first segment's length
    const struct {
      const char* what;
      std::string bytes;
    } damaged[] = {
        {"no file mark", cat({"\x4C", good.substr(1)})},
        {"trailing length byte differs", cat({good.substr(0, 2 + first), "\x01", good.substr(3 + first)})},
        {"length byte above 130", cat({"\x4B\x90", good.substr(2)})},
    };
    for (const auto& d : damaged) {
      const outcome o = run(p, "in.dat", "out.dat", d.bytes);
      EXPECT_TRUE(o.r.status == 1 && o.r.err.find("run-time error F") != std::string::npos)
          << p.name << ": " << d.what << ": status " << o.r.status << o.r.err;
    }
    // A file that ends inside a record ends there: a record loop stops as at the end mark, a
    // read that needs the record fails with the end of file.
    const outcome o = run(p, "in.dat", "out.dat", good.substr(0, 6));
    if (p.reads_to_the_end)
      EXPECT_EQ(o.r.status, 0) << p.name << o.r.err;
    else
      EXPECT_TRUE(reports(o.r, "6501")) << p.name << ": status " << o.r.status << o.r.err;
  }
}

TEST(SuiteFaults, GridCountsWhoseProductPassesSixtyFourBitBytes) {
  // ncol x nval = 2^62, so a row of 2^62 + 1 values: its byte count does not fit in 64 bits.
  // Columns 0 to -2 are value numbers 2^31 + 1 to 2^32, inside such a row.
  gridbytes::header h;
  h.ncol = INT32_MIN;
  h.nval = INT32_MIN;
  h.nrow = 2;
  const std::string grid = record_file({h.bytes(), reals({1, 2, 3})});
  scratch_dir dir;
  write_file(dir / "in.dat", grid);
  const run_result r = run_process(program_path("gridwin"), "in.dat\nno\n1,1,0,-2\n", {}, dir.path().string());
  // The file cannot hold such a row: the short record ends the run, nothing is read beyond it.
  EXPECT_TRUE(reports(r, "6508")) << "status " << r.status << r.err;
  EXPECT_EQ(read_file(dir / "in.dat"), grid);
}

}  // namespace
