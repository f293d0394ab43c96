// One writer per file across runs: a program holds a shared lock on what it reads and an
// exclusive one on what it writes, and a run that meets another's lock is refused at the open,
// before it reads or changes a byte. The other holder here is the test process itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "gridwin_bytes.h"
#include "record_bytes.h"
#include "recio/locks.h"
#include "support.h"

namespace {

using recio::detail::lock_mode;
using testsupport::run_result;
using testsupport::scratch_dir;

#ifdef _WIN32
constexpr int binary = O_BINARY;
#else
constexpr int binary = 0;
#endif

// A lock held by this process on a file, as another run would hold it.
class held_lock {
 public:
  held_lock(const std::string& file, lock_mode mode) : fd_(::open(file.c_str(), O_RDONLY | binary)) {
    EXPECT_GE(fd_, 0) << file;
    if (fd_ >= 0) {
      EXPECT_EQ(recio::detail::try_lock(fd_, mode), recio::detail::lock_outcome::held) << file;
    }
  }
  ~held_lock() {
    if (fd_ >= 0) ::close(fd_);
  }
  held_lock(const held_lock&) = delete;
  held_lock& operator=(const held_lock&) = delete;

 private:
  int fd_;
};

// Every file of the directory with its bytes.
std::map<std::string, std::string> contents(const scratch_dir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    files[entry.path().filename().string()] = testsupport::read_file(entry.path().string());
  return files;
}

std::string points(int n, float base) {
  std::vector<std::string> records;
  for (int i = 0; i < n; ++i) records.push_back(recordbytes::reals({base + static_cast<float>(i), 2, 3}));
  return recordbytes::record_file(records);
}

struct suite_files {
  scratch_dir dir;
  suite_files() {
    testsupport::write_file(dir / "in.bin", points(3, 1));
    testsupport::write_file(dir / "in.grd", gridbytes::grid(gridbytes::header{}));
    testsupport::write_file(dir / "run.cmd", "&kolvat ifile='in.bin' irec=1 jrec=1 iproj=1 cm=105 baslat=37 &end\n");
    testsupport::write_file(dir / "out.bin", "old bytes");
  }
  run_result run(const std::string& program, const std::string& answers) {
    return testsupport::run_process(testsupport::program_path(program), answers, {}, dir.path().string());
  }
};

constexpr const char* writing = "why: another program is writing the file";
constexpr const char* reading = "why: another program is reading the file";

TEST(locks, another_runs_file_is_refused_before_a_byte_changes) {
  const struct {
    const char* program;
    std::string answers;
    const char* held;
    lock_mode mode;
    const char* report;  // nullptr: the run goes through
    const char* why;
  } cases[] = {
      {"xyzconv", "in.bin\nout.bin\n", "out.bin", lock_mode::shared, "F6414: OPEN(out.bin)", reading},
      {"xyzconv", "in.bin\nout.bin\n", "out.bin", lock_mode::exclusive, "F6414: OPEN(out.bin)", writing},
      {"xyzconv", "in.bin\nout.bin\n", "in.bin", lock_mode::exclusive, "F6414: OPEN(in.bin)", writing},
      {"postconv", "in.bin\nout.bin\n", "out.bin", lock_mode::shared, "F6414: OPEN(out.bin)", reading},
      {"postconv", "in.bin\nout.bin\n", "in.bin", lock_mode::exclusive, "F6414: OPEN(in.bin)", writing},
      {"mapconv", "run.cmd\nout.bin\n", "out.bin", lock_mode::exclusive, "F6414: OPEN(out.bin)", writing},
      {"mapconv", "run.cmd\nout.bin\n", "run.cmd", lock_mode::exclusive, "F6414: OPEN(run.cmd)", writing},
      {"mapconv", "run.cmd\nout.bin\n", "in.bin", lock_mode::exclusive, "F6414: OPEN(in.bin)", writing},
      {"gridwin", "in.grd\nyes\nout.bin\n1 1 1 1\n0 0 0 0\n", "out.bin", lock_mode::shared,
       "F6414: OPEN(out.bin)", reading},
      {"gridwin", "in.grd\nno\n0 0 0 0\n", "in.grd", lock_mode::exclusive, "F6414: OPEN(in.grd)", writing},
      // Two readers share a file.
      {"xyzconv", "in.bin\nout.bin\n", "in.bin", lock_mode::shared, nullptr, nullptr},
      {"gridwin", "in.grd\nyes\nout.bin\n1 1 1 1\n0 0 0 0\n", "in.grd", lock_mode::shared, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " with " + c.held + " held");
    suite_files f;
    const auto before = contents(f.dir);
    run_result r;
    {
      held_lock other(f.dir / c.held, c.mode);
      r = f.run(c.program, c.answers);
    }
    if (c.report == nullptr) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(contents(f.dir)["out.bin"], "old bytes");
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find(c.report), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    EXPECT_EQ(contents(f.dir), before);  // nothing created, cut or written, no .prj either
  }
}

// Within one run the same file as input and output is refused as before (6413), locks or not,
// and the lock is given up at the close: the file can be opened again on another unit.
TEST(locks, one_run_keeps_its_own_rules) {
  suite_files f;
  const auto before = contents(f.dir);
  const run_result same = f.run("xyzconv", "in.bin\n./in.bin\n");
  EXPECT_EQ(same.status, 1);
  EXPECT_NE(same.err.find("F6413: OPEN(./in.bin)"), std::string::npos) << same.err;
  EXPECT_EQ(contents(f.dir), before);
  // mapconv reads its command file, closes it and then reads it again as the input's... here
  // the input is read after the command file on the same kind of lock.
  testsupport::write_file(f.dir / "run.cmd", "&kolvat ifile='in.bin' ofile='in.bin' irec=1 jrec=1 &end\n");
  const run_result both = f.run("mapconv", "run.cmd\n");
  EXPECT_EQ(both.status, 1);
  EXPECT_NE(both.err.find("F6413: OPEN(in.bin)"), std::string::npos) << both.err;
}

#ifndef _WIN32
// Devices and pipes take no lock: a lock another program holds on them changes nothing.
TEST(locks, devices_and_pipes_are_not_locked) {
  suite_files f;
  {
    held_lock other("/dev/null", lock_mode::exclusive);
    const run_result r = f.run("xyzconv", "in.bin\n/dev/null\n");
    EXPECT_EQ(r.status, 0) << r.err;
  }
  const std::string fifo = f.dir / "in.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int fd = ::open(fifo.c_str(), O_RDWR);  // a writer that holds the pipe open
  ASSERT_GE(fd, 0);
  EXPECT_EQ(recio::detail::try_lock(fd, lock_mode::exclusive), recio::detail::lock_outcome::held);
  const std::string bytes = points(3, 1);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  const run_result r = f.run("xyzconv", "in.fifo\nout.bin\n");
  ::close(fd);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testsupport::read_file(f.dir / "out.bin"),
            "    1.00000    2.00000    3.00000\r\n    2.00000    2.00000    3.00000\r\n"
            "    3.00000    2.00000    3.00000\r\n");
}
#endif

// Two runs started together with one output: one of them writes it, and the file is that
// run's output whole, never blocks of both. The other is refused, or (when the first had ended
// before it opened) writes it after the first.
TEST(locks, two_runs_with_one_output_leave_one_runs_output) {
  suite_files f;
  testsupport::write_file(f.dir / "a.bin", points(150000, 1));
  testsupport::write_file(f.dir / "b.bin", points(150000, 500000));
  const run_result alone_a = f.run("xyzconv", "a.bin\na.lst\n");
  const run_result alone_b = f.run("xyzconv", "b.bin\nb.lst\n");
  ASSERT_EQ(alone_a.status, 0);
  ASSERT_EQ(alone_b.status, 0);
  const std::string out_a = testsupport::read_file(f.dir / "a.lst");
  const std::string out_b = testsupport::read_file(f.dir / "b.lst");
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    run_result a, b;
    std::thread first([&] { a = f.run("xyzconv", "a.bin\nout.lst\n"); });
    std::thread second([&] { b = f.run("xyzconv", "b.bin\nout.lst\n"); });
    first.join();
    second.join();
    const std::string out = testsupport::read_file(f.dir / "out.lst");
    EXPECT_TRUE(out == out_a || out == out_b) << out.size() << " bytes";
    EXPECT_TRUE(a.status == 0 || b.status == 0);
    for (const run_result* r : {&a, &b})
      if (r->status != 0) {
        EXPECT_NE(r->err.find("F6414: OPEN(out.lst)"), std::string::npos) << r->err;
      }
    if (a.status == 0 && b.status != 0) {
      EXPECT_EQ(out, out_a);
    }
    if (b.status == 0 && a.status != 0) {
      EXPECT_EQ(out, out_b);
    }
  }
}

}  // namespace
