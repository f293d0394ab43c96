// The built programs in surroundings that misbehave: closed standard streams, pipes and FIFOs
// as inputs and outputs, readers that quit, standard output named as a file, standard error on
// a full disk, endless lines, one answers file for programs run one after another, links to
// nowhere and a huge sparse grid under a memory limit. Each run is a real process started by
// the shell under a time limit, so that a regression fails instead of hanging; after every run
// the input files are byte for byte what they were.
#include <gtest/gtest.h>

// A POSIX shell, its pipes and FIFOs: nothing of this runs on Windows hosts.
#ifndef _WIN32
#include <string>

#include "support.h"
#include "support_posix.h"

namespace {

using testsupport::read_file;
using testsupport::scratch_dir;
using testsupport::shell_quote;
using testsupport::write_file;

// A shell command that limits the address space of what follows to `kb` KiB. The sanitizers
// reserve far more address space than any limit allows, so their builds run without it: what
// these runs show there is that they end with the right report, not that they stay small.
// A 32-bit program under qemu-user runs in 4 GB of address space that qemu reserves whole when
// it starts, which any smaller limit refuses: there that space is the program's bound.
#if defined(__SANITIZE_ADDRESS__)
#define SUITE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SUITE_SANITIZED 1
#endif
#endif
std::string memory_limit(long kb) {
#ifdef SUITE_SANITIZED
  static_cast<void>(kb);
  return "";
#else
  if (sizeof(void*) == 4 && *SUITE_RUN_WRAPPER != '\0') return "";
  return "ulimit -v " + std::to_string(kb) + "; ";
#endif
}

struct shell_run {
  int status = -1;  // the exit status; 124 when the time limit ended it
  std::string out;
  std::string err;
};

class Streams : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"points.bin", "posts.bin", "grid.grd"}) {
      const std::string bytes = read_file(std::string(SUITE_SOURCE_DIR) + "/examples/" + name);
      ASSERT_FALSE(bytes.empty()) << name;
      write_file(dir / name, bytes);
    }
    points = read_file(dir / "points.bin");
    posts = read_file(dir / "posts.bin");
    grid = read_file(dir / "grid.grd");
  }
  void TearDown() override {
    EXPECT_EQ(read_file(dir / "points.bin"), points);
    EXPECT_EQ(read_file(dir / "posts.bin"), posts);
    EXPECT_EQ(read_file(dir / "grid.grd"), grid);
  }

  // Runs `script` with sh in the scratch directory, the programs named by $XYZCONV, $POSTCONV
  // and $GRIDWIN, its standard output and error collected unless the script sends them
  // elsewhere.
  shell_run run(const std::string& script, int seconds = 20) {
    write_file(dir / "script.sh", script);
    std::string env;
    for (const char* p : {"xyzconv", "postconv", "gridwin"}) {
      std::string var(p);
      for (char& c : var) c = static_cast<char>(c - 'a' + 'A');
      env += var + "=" + shell_quote(testsupport::program_path(p)) + " ";
    }
    const std::string cmd = "cd " + shell_quote(dir.path().string()) + " && " + env + "timeout -k 2 " +
                            std::to_string(seconds) + " sh script.sh > run.out 2> run.err";
    const int w = std::system(cmd.c_str());
    shell_run r;
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : 128 + WTERMSIG(w);
    r.out = read_file(dir / "run.out");
    r.err = read_file(dir / "run.err");
    return r;
  }

  // The listing of points.bin as a run with every stream in its place writes it.
  std::string plain_listing() {
    const shell_run r = run("printf 'points.bin\\nplain.lst\\n' | $XYZCONV > /dev/null\n");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string s = read_file(dir / "plain.lst");
    EXPECT_FALSE(s.empty());
    return s;
  }

  scratch_dir dir;
  std::string points, posts, grid;
};

TEST_F(Streams, ClosedStandardStreamsTakeNoFile) {
  const std::string listing = plain_listing();
  struct closed_case {
    const char* what;
    const char* script;
    int status;
    const char* file;  // what the run wrote, when it writes a file
  } cases[] = {
      {"output closed", "(echo; sleep 0.2; echo) | $XYZCONV points.bin o.lst >&-\n", 0, "o.lst"},
      {"error closed, listing to ERR", "printf '\\n\\n' | $XYZCONV points.bin ERR 2>&-\n", 0, nullptr},
      {"input closed", "$XYZCONV points.bin o.lst <&-\n", 1, nullptr},
      {"all closed", "$XYZCONV points.bin o.lst <&- >&- 2>&-\n", 1, nullptr},
      {"gridwin, output closed", "printf 'grid.grd\\nno\\n1 2 1 3\\n0 0 0 0\\n' | $GRIDWIN >&-\n", 0, nullptr},
  };
  for (const closed_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((dir / "o.lst").c_str());
    const shell_run r = run(c.script);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.file != nullptr) {
      EXPECT_EQ(read_file(dir / c.file), listing);
    }
  }
  // With standard input closed the first question meets the end of the keyboard.
  EXPECT_NE(run("$XYZCONV points.bin o.lst <&-\n").err.find("F6501: READ(CON)"), std::string::npos);
}

TEST_F(Streams, FifosAndPipesRunToTheirNaturalEnd) {
  const std::string listing = plain_listing();
  // An input FIFO: postconv reads its records twice (a probe, a rewind, the conversion).
  shell_run r = run("mkfifo in.fifo; cat posts.bin > in.fifo & printf 'in.fifo\\nfifo.lst\\n' | $POSTCONV\n");
  EXPECT_EQ(r.status, 0) << r.err;
  r = run("printf 'posts.bin\\nplain_posts.lst\\n' | $POSTCONV\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "fifo.lst"), read_file(dir / "plain_posts.lst"));

  // A pipe named by its descriptor, the names as arguments, the answers from another pipe.
  r = run("cat points.bin | { printf '\\n\\n' | $XYZCONV /dev/fd/3 fd.lst; } 3<&0\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "fd.lst"), listing);

  // An output FIFO with its reader. The reader must hold the FIFO before the program opens it
  // (else the program rightly finds no reader), so it opens it for reading and writing, says so,
  // and takes exactly the listing's bytes: a short listing ends the run by its time limit.
  r = run("mkfifo out.fifo; { exec 3<>out.fifo; : > ready; head -c " + std::to_string(listing.size()) +
          " <&3 > got.lst; } & while [ ! -e ready ]; do sleep 0.01; done; "
          "printf '\\n\\n' | $XYZCONV points.bin out.fifo; s=$?; wait; exit $s\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "got.lst"), listing);
}

TEST_F(Streams, OutputThatCannotBeDeliveredIsReported) {
  // A FIFO without a reader: nothing can be delivered.
  shell_run r = run("mkfifo lonely.fifo; printf '\\n\\n' | $XYZCONV points.bin lonely.fifo\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("F6421: WRITE(lonely.fifo)"), std::string::npos) << r.err;

  // A reader that quits early: a listing far longer than the pipe holds.
  ASSERT_EQ(points[1], '\x0C');  // points.bin holds records of three reals
  std::string many = "\x4B";
  for (int i = 0; i < 20000; ++i) many.append(points, 1, 14);
  many.push_back('\x82');
  write_file(dir / "many.bin", many);
  r = run("printf '\\n\\n' > answers; ( $XYZCONV many.bin /dev/stdout < answers; echo \"xyzconv $?\" >&2 ) | "
          "head -c 100 > /dev/null\n");
  EXPECT_EQ(r.status, 0);  // the shell's: head's
  EXPECT_NE(r.err.find("run-time error F6421"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("xyzconv 1"), std::string::npos) << r.err;  // a report and status 1, not a signal

  // Standard error on a full disk, with the listing sent to the ERR device.
  if (testsupport::file_exists("/dev/full")) {
    r = run("printf '\\n\\n' | $XYZCONV points.bin err.lst 2>/dev/full > /dev/null\n");
    EXPECT_EQ(r.status, 1);
  }
}

TEST_F(Streams, StandardOutputNamedAsAFileWhileItIsOne) {
  const shell_run r = run("printf '\\n\\n' | $XYZCONV points.bin /dev/stdout > both.txt\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("F6413: OPEN(/dev/stdout)"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir / "both.txt").find("1500."), std::string::npos);  // no record went into it
}

TEST_F(Streams, EndlessLinesEndTheRunWithinBoundedMemory) {
  // 300 MB of address space is far below what holding the line would take.
  const shell_run r = run(memory_limit(300000) + "$XYZCONV < /dev/zero\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Line longer than 16777216 bytes in CON"), std::string::npos) << r.err;
}

TEST_F(Streams, ProgramsRunOneAfterAnotherEachTakeTheirOwnAnswers) {
  write_file(dir / "answers.txt", "points.bin\nx.lst\nposts.bin\np.lst\n");
  const shell_run r = run("{ $XYZCONV; $POSTCONV; } < answers.txt\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "x.lst"), plain_listing());
  EXPECT_FALSE(read_file(dir / "p.lst").empty());
}

TEST_F(Streams, LinkToNowhereAsOutputCreatesItsTarget) {
  const shell_run r = run("ln -s target.lst link.lst; printf '\\n\\n' | $XYZCONV points.bin link.lst\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "target.lst"), plain_listing());
}

TEST_F(Streams, HugeSparseGridUnderAMemoryLimitIsAShortRecord) {
  // A header that claims rows of two thousand million values, then nothing but a hole of 9 GB.
  // ncol 2000000000, nrow 3, nval 1 (32-bit little-endian), x0 0, dx 1, y0 0, dy 1.
  std::string file = "\x4B\x5C";  // the file mark, the header's length byte (92)
  file.append(56, 'T').append("IDENT   ");
  file.append("\0\x94\x35\x77", 4).append("\3\0\0\0", 4).append("\1\0\0\0", 4);
  for (int i = 0; i < 2; ++i) file.append(4, '\0').append("\0\0\x80\x3F", 4);
  file.push_back('\x5C');
  ASSERT_EQ(file.size(), 95u);
  write_file(dir / "huge.grd", file);
  if (std::system(("truncate -s 9G " + shell_quote(dir / "huge.grd")).c_str()) != 0) GTEST_SKIP() << "no sparse file";
  const shell_run r = run(memory_limit(1000000) + "printf 'huge.grd\\nno\\n1 2 1 2\\n' | $GRIDWIN\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("F6508: READ(huge.grd)"), std::string::npos) << r.err;
}

}  // namespace
#endif
