// The end of a run: stop_run, the run-time error report, and run_program, which turns every
// way a program can end into its exit status with all connections closed.
#include "recio/run.h"

#include <memory>
#include <new>
#include <string>

#include "recio/console.h"
#include "recio/errors.h"
#include "recio/files.h"
#include "recio/run_state.h"
#include "recio/system_file.h"

namespace recio {
namespace {

void put_out(std::string_view s) { console().write_out(s.data(), s.size()); }

// Closing can fail only when a buffer cannot be written out; on the way out of a failed run
// that second failure is not reported over the first.
void close_quietly() {
  try {
    close_all();
  } catch (...) {
  }
}

void report_message(std::string_view message) {
  flush_console();
  std::string s(message);
  s += "\r\n";
  console().write_err(s.data(), s.size());
}

}  // namespace

void stop_run(std::optional<std::string_view> message, int status) {
  detail::console_end_line();
  put_out(message ? *message : std::string_view("Stop - Program terminated."));
  put_out("\r\n");
  close_all_checked();  // a buffer that cannot be written out makes the stop a failure
  throw run_stop{status};
}

void write_note(std::string_view line) {
  // The console line ends first, as a stop would end it, so that on a terminal the note starts
  // a line of its own and standard output keeps its bytes.
  detail::console_end_line();
  report_message(line);
}

void report_error(int number, std::string_view statement, std::string_view file, const place& where) {
  flush_console();
  std::string s = "\r\nrun-time error F";
  char digits[12];
  int n = number < 0 ? 0 : number;
  for (int j = 3; j >= 0; --j) {
    digits[j] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  s.append(digits, 4);
  if (!statement.empty()) {
    s += ": ";
    s += statement;
    s += '(';
    s += file;
    s += ')';
  }
  s += "\r\n- ";
  s += error_text(number);
  s += "\r\n";
  if (where.known()) {
    s += place_text(where);
    s += "\r\n";
  }
  console().write_err(s.data(), s.size());
}

int run_program(int argc, char** argv, void (*body)()) {
  const auto state = std::make_unique<detail::run_state>();
  state->settings = detail::run().settings;
  const detail::run_scope in_run(*state);
  detail::prepare_standard_streams();
  int status = 0;
  try {
    set_arguments(argc, argv);
    body();
    close_all_checked();
  } catch (const run_stop& s) {
    status = s.status;
  } catch (const run_error& e) {
    close_quietly();
    report_error(e.number(), stmt_text(e.kind()), e.file(), e.where());
    status = 1;
  } catch (const run_abort& a) {
    close_quietly();
    report_message(a.message());
    status = 1;
  } catch (const std::bad_alloc&) {
    close_quietly();
    report_message("out of memory");
    status = 1;
  } catch (const std::exception& x) {
    close_quietly();
    report_message(std::string("internal failure: ") + x.what());
    status = 1;
  }
  detail::console_give_back_input();
  flush_console();
  // Console output that could not be written (standard output or error on a full disk) makes
  // the run a failure, even when it ended normally.
  if (const int lost = console().out_failure(); lost != 0 && status != 1) {
    const int code = console().out_failure_code();
    report_error(lost, stmt_text(stmt::write), "CON", code != 0 ? system_place(code) : place{});
    status = 1;
  }
  if (const int lost = console().err_failure(); lost != 0 && status != 1) {
    const int code = console().err_failure_code();
    report_error(lost, stmt_text(stmt::write), "ERR", code != 0 ? system_place(code) : place{});
    status = 1;
  }
  return status;
}

void reset_run() {
  close_quietly();
  detail::renew_process_run();
}

}  // namespace recio
