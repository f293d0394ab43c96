// The end of a run: stop_run, and the one place that turns a stop or a failure into the
// run-time error report and the exit status.
#pragma once

#include <optional>
#include <string_view>

#include "recio/errors.h"

namespace recio {

// Ends the program: a line end when the console line is open, then the message (or
// "Stop - Program terminated."), CR LF; every connection closed. Does not return: it throws
// run_stop with `status` (0 normally; 2 for a stop that refuses the user's settings).
[[noreturn]] void stop_run(std::optional<std::string_view> message = std::nullopt, int status = 0);

// Runs a program's main routine: takes the command-line arguments for blank-name opens, and
// turns a stop into its exit status and a failure (run_error, run_abort, an exhausted memory)
// into the run-time error report on standard error with every connection closed and status 1.
int run_program(int argc, char** argv, void (*body)());

// Writes one line of a program's account to standard error, CR LF, after what the console has
// shown so far, whose open line it ends first: the lines that say why a run wrote fewer records
// than it read, for instance.
void write_note(std::string_view line);

// Writes the run-time error report of a numbered failure to standard error, and after it the
// line that says where it happened (or why the system refused), when the place is known.
void report_error(int number, std::string_view statement, std::string_view file, const place& where = {});

// Back to the state of a fresh process: every connection closed, console flags clear,
// command-line arguments forgotten. For tests that run programs in-process.
void reset_run();

}  // namespace recio
