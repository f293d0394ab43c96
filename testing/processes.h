// Starting a program as a child process with its standard streams on files, for the tests and
// the benchmarks: its exit status, wall time and peak memory. POSIX hosts fork and exec; Windows
// hosts create the process with inherited file handles. No shell is involved on either.
#pragma once

#include <string>
#include <vector>

namespace suitetest {

// One child's wall time, peak resident memory in KiB and exit status (on POSIX hosts 128 + the
// signal when a signal ended it; 127 when it could not be started). The defaults are the start
// of a best-of series.
struct outcome {
  double seconds = 1e30;
  long peak_kb = 0;
  int status = 0;
  double cpu_seconds = 0;  // processor time, user and system (POSIX hosts; 0 elsewhere)
};

// Where a child's standard error goes.
enum class errors_to { parent, output, file };

// The fastest time and the largest peak memory and status of a series of runs.
void keep_best(outcome& best, const outcome& o);

// Runs `program` with `args` in `dir` (the current directory when empty), standard input from
// the file `in` and standard output to the file `out`, both named from inside `dir`; standard
// error stays the parent's, joins the output, or goes to the file `err`.
outcome run_child(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                  const std::string& in, const std::string& out, errors_to errors = errors_to::parent,
                  const std::string& err = {});

// The directory of the running program.
std::string own_dir();

}  // namespace suitetest
