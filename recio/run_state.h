// The state of a run: everything that changes while a program runs (its connections, its
// command-line arguments, the console's line state and the standard input read ahead, the
// console units) and what the run is set up with (its settings) in one object that the run
// owns. recio::run_program makes a fresh one for each run, with the settings of the run it
// starts from; outside a run (tests and tools that call the library directly) the process has
// one of its own, which reset_run() renews with its settings kept. The building blocks
// (framing, format compiler and walker, field editors and readers) keep no state at all.
//
// The text engine's statements keep their scratch buffers here too (`text`): each statement
// clears what it takes, and the buffers keep their capacity from record to record, so a record
// loop does not allocate.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "recio/connections.h"
#include "recio/console.h"
#include "recio/console_units.h"
#include "recio/files.h"
#include "recio/framing.h"
#include "recio/lines.h"
#include "recio/text_buffers.h"

namespace recio::detail {

// Standard input read ahead of the console line in progress, and its lines.
class console_input final : public framing::stream {
 public:
  console_input();
  bool refill() override;     // the next bytes of the console's standard input
  void flush() override {}    // never written
  void clear() {
    pos = fill = 0;
    lines.reset();
  }

  line_splitter lines{false};
  std::int64_t lines_read = 0;  // for reports: the number of the line read last

 private:
  std::unique_ptr<unsigned char[]> buf_;
};

// What a run is set up with; tests and benchmarks turn them, between statements.
struct run_settings {
  console_streams* console = nullptr;  // where the console goes; null: the process's own streams
  std::size_t buffer_size = connection_buffer_size;  // of the connections opened from now on
  // Record plans (recio/plan.h) on or off: only a choice between two paths that give the
  // same results. Read by statements in any thread; turned only while none runs.
  bool plans = true;
};

struct run_state {
  run_settings settings;
  connection_table connections;
  std::vector<std::string> arguments;  // for blank-name opens, the first one first
  std::size_t next_argument = 0;
  console_state console_flags;
  console_input console_in;
  text_buffers text;
  console_sink console_out;        // the console units' text sink
  console_source console_in_unit;  // and their text source
};

// The state of the run in progress: run_program's, else the process's own. This handle is what
// the unit-number interface that the programs call finds its run by: the one mutable object at
// namespace scope in recio. run_scope sets it; outside run_program it holds the process's own
// run from its first use on, so that finding the run is one load in every statement. Atomic
// because the first use may come from any thread.
extern std::atomic<run_state*> current_run;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): the handle of the unit-number interface to its run
// The process's own run, made the run in progress when there is none.
[[gnu::cold]] run_state& process_run();
inline run_state& run() {
  run_state* const r = current_run.load(std::memory_order_relaxed);
  if (r != nullptr) [[likely]]
    return *r;
  return process_run();
}

// Makes `state` the run in progress for the scope's lifetime (run_program's own run).
class run_scope {
 public:
  explicit run_scope(run_state& state);
  ~run_scope();
  run_scope(const run_scope&) = delete;
  run_scope& operator=(const run_scope&) = delete;

 private:
  run_state* outer_;
};

// The process's own run state outside run_program starts afresh with its settings kept (its
// connections must be closed already).
void renew_process_run();

}  // namespace recio::detail
