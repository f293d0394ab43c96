// Shared helpers of the tests, on every host: scratch directories, whole-file reads and writes,
// and running a program either in-process (console pointed at buffers) or as a real process.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "recio/console.h"
#include "recio/errors.h"
#include "recio/files.h"
#include "recio/run.h"
#include "testing/files.h"
#include "testing/processes.h"

namespace testsupport {

namespace fs = std::filesystem;

using suitetest::file_exists;
using suitetest::read_file;
using suitetest::scratch_dir;
using suitetest::working_directory;
using suitetest::write_file;

// The run_error that `f` throws, or one numbered 0 when it throws none.
inline recio::run_error error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const recio::run_error& e) {
    return e;
  }
  return recio::run_error(0);
}

// The console on buffers for a test fixture: start() points it at a fresh buffer console
// reading `input`, finish() (from TearDown) writes out what is pending and takes it away; the
// run state is reset on both ends.
class console_on_buffers {
 protected:
  void start(std::string input) {
    recio::set_console(nullptr);
    recio::reset_run();
    con = std::make_unique<recio::buffer_console>(std::move(input));
    recio::set_console(con.get());
  }
  void finish() {
    recio::flush_console();
    recio::set_console(nullptr);
    recio::reset_run();
  }
  // What the console has shown so far.
  std::string out() {
    recio::flush_console();
    return con->out;
  }
  std::unique_ptr<recio::buffer_console> con;
};

// What a run left behind on the console and its exit status.
struct run_result {
  std::string out;
  std::string err;
  int status = -1;
};

// Runs a program's main routine in this process with the console on buffers: `input` is the
// keyboard, `args` stand for the command-line arguments after the program name. The working
// directory is `cwd` for the time of the run when it is given.
inline run_result run_in_process(void (*body)(), const std::string& input,
                                 std::vector<std::string> args = {}, const std::string& cwd = {},
                                 bool terminal = false) {
  recio::reset_run();
  recio::buffer_console con(input, terminal);
  recio::set_console(&con);
  std::vector<std::string> storage{"program"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  run_result r;
  {
    std::optional<working_directory> in_cwd;
    if (!cwd.empty()) in_cwd.emplace(cwd);
    r.status = recio::run_program(static_cast<int>(storage.size()), argv.data(), body);
  }
  recio::set_console(nullptr);
  r.out = con.out;
  r.err = con.err;
  recio::reset_run();
  return r;
}

// The path of a built program of the suite.
inline std::string program_path(const std::string& name) { return std::string(SUITE_BIN_DIR) + "/" + name; }

// Runs a built program as a process with standard input from `input` (a file, so not a
// terminal), in the directory `cwd`, and collects its standard output, standard error and
// exit status.
inline run_result run_process(const std::string& program, const std::string& input,
                              const std::vector<std::string>& args = {}, const std::string& cwd = {}) {
  scratch_dir io;
  write_file(io / "stdin", input);
  const suitetest::outcome o = suitetest::run_child(program, args, cwd, io / "stdin", io / "stdout",
                                                          suitetest::errors_to::file, io / "stderr");
  run_result r;
  r.out = read_file(io / "stdout");
  r.err = read_file(io / "stderr");
  r.status = o.status;
  return r;
}

// Runs a program built for the target from wherever it lies (an installed copy, say): on a
// cross build through the wrapper that starts it under the emulator, else directly.
inline run_result run_target_process(const std::string& program, const std::string& input,
                                     const std::vector<std::string>& args = {}, const std::string& cwd = {}) {
  const std::string wrapper = SUITE_RUN_WRAPPER;
  if (wrapper.empty()) return run_process(program, input, args, cwd);
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  return run_process(wrapper, input, words, cwd);
}

}  // namespace testsupport
