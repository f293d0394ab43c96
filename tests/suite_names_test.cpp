// File names typed as answers: one longer than the program's name variable is refused with a
// message that names the limit, status 2, and nothing is opened or written under a cut name;
// names that fit, trailing blanks and all, behave as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gridwin_bytes.h"
#include "record_bytes.h"
#include "support.h"

namespace {

using testsupport::run_result;
using testsupport::scratch_dir;

// Every file of the directory with its bytes.
std::map<std::string, std::string> contents(const scratch_dir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    files[entry.path().filename().string()] = testsupport::read_file(entry.path().string());
  return files;
}

// A scratch directory with an input of every program and an output that exists already.
struct program_files {
  scratch_dir dir;
  program_files() {
    testsupport::write_file(dir / "in.bin", recordbytes::record_file({recordbytes::reals({1, 2, 3})}));
    testsupport::write_file(dir / "in.grd", gridbytes::grid(gridbytes::header{}));
    testsupport::write_file(dir / "run.cmd", "&kolvat ifile='in.bin' irec=1 jrec=1 &end\n");
    testsupport::write_file(dir / "out.lst", "old bytes");
  }
  run_result run(const char* program, const std::string& answers) {
    return testsupport::run_process(testsupport::program_path(program), answers, {}, dir.path().string());
  }
};

TEST(file_names, longer_than_their_variable_are_refused) {
  const std::string n51(51, 'n'), n57(57, 'n');
  // 31 characters in 58 bytes: the limits count bytes, and the message says so.
  std::string utf8 = "nnnn";
  for (int i = 0; i < 27; ++i) utf8 += "\xc3\xa9";
  const struct {
    const char* program;
    std::string answers;
    const char* limit;
  } cases[] = {
      {"xyzconv", n57 + "\n", "56"},
      {"xyzconv", "in.bin\n" + n57 + "  \n", "56"},
      {"xyzconv", utf8 + "\n", "56"},
      {"postconv", n57 + "\nout.lst\n", "56"},
      {"postconv", "in.bin\n" + n57 + "\n", "56"},
      {"gridwin", n51 + "\n", "50"},
      {"gridwin", "in.grd\nyes\n" + n51 + "\n", "50"},
      {"gridwin", "in.grd\nyes\n" + std::string(50, 'n') + " x\n", "50"},  // a blank inside counts
      {"mapconv", n51 + "\n", "50"},
      {"mapconv", "run.cmd\n" + n57 + "\n", "56"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.answers);
    program_files f;
    const auto before = contents(f.dir);
    run_result r = f.run(c.program, c.answers);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.out.find(std::string("file name longer than ") + c.limit + " bytes: nnnn"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Stop - Program terminated."), std::string::npos) << r.out;
    EXPECT_EQ(contents(f.dir), before);
  }
}

// Names that the library obtains for a blank answer: a command-line argument has room for 79
// bytes and an answer to its own "UNIT n?" question for 78.
TEST(file_names, from_arguments_and_the_unit_question_longer_than_their_room_are_refused) {
  const std::string n79(79, 'n'), n80(80, 'n');
  const struct {
    std::vector<std::string> args;
    std::string answers;
    const char* limit;
  } cases[] = {
      {{n80, "out.lst"}, "\n\n", "79"},
      {{"in.bin", "  " + n80 + "  "}, "\n\n", "79"},
      {{}, "\n" + n79 + "\n", "78"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    program_files f;
    const auto before = contents(f.dir);
    const run_result r = testsupport::run_process(testsupport::program_path("xyzconv"), c.answers, c.args,
                                                  f.dir.path().string());
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.out.find(std::string("file name longer than ") + c.limit + " bytes: nnnn"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Stop - Program terminated."), std::string::npos) << r.out;
    EXPECT_EQ(contents(f.dir), before);
  }
  // A name that fills the argument's room is taken whole.
  program_files f;
  const std::string in79 = std::string(75, 'p') + ".bin";
  testsupport::write_file(f.dir / in79, recordbytes::record_file({recordbytes::reals({1, 2, 3})}));
  const run_result r = testsupport::run_process(testsupport::program_path("xyzconv"), "\n\n", {in79, "p.lst"},
                                                f.dir.path().string());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(testsupport::read_file(f.dir / "p.lst"), "    1.00000    2.00000    3.00000\r\n");
}

// The same limits in the command file: a value longer than 56 bytes is refused by name.
TEST(file_names, longer_than_a_command_file_value_are_refused) {
  program_files f;
  testsupport::write_file(f.dir / "run.cmd", "&kolvat ofile='" + std::string(57, 'n') + "' &end\n");
  const auto before = contents(f.dir);
  run_result r = f.run("mapconv", "run.cmd\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("error in namelist variable ofile  value longer than 56 bytes"), std::string::npos)
      << r.out;
  EXPECT_EQ(contents(f.dir), before);
}

// Names of exactly the variable's length, with blanks after them, are taken whole.
TEST(file_names, that_fill_their_variable_are_taken) {
  const std::string in56 = std::string(52, 'p') + ".bin";
  const std::string out50 = std::string(46, 'g') + ".grd";
  program_files f;
  testsupport::write_file(f.dir / in56, recordbytes::record_file({recordbytes::reals({1, 2, 3})}));
  run_result r = f.run("xyzconv", in56 + "   \n" + in56.substr(0, 52) + ".lst\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(testsupport::read_file(f.dir / (in56.substr(0, 52) + ".lst")), "    1.00000    2.00000    3.00000\r\n");

  r = f.run("gridwin", "in.grd\nyes\n" + out50 + "\n1 1 1 1\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(testsupport::file_exists(f.dir / out50));
}

}  // namespace
