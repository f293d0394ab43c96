// The run in progress.
#include "recio/run_state.h"

namespace recio::detail {
namespace {

// The process's own run, for callers outside run_program; reached only through the handle's
// fallback in run().
std::unique_ptr<run_state>& process_state() {
  static std::unique_ptr<run_state> state = std::make_unique<run_state>();
  return state;
}

}  // namespace

run_state* current_run = nullptr;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): see run_state.h

run_state& process_run() { return *process_state(); }

run_scope::run_scope(run_state& state) : outer_(current_run) { current_run = &state; }

run_scope::~run_scope() { current_run = outer_; }

void renew_process_run() {
  auto fresh = std::make_unique<run_state>();
  fresh->settings = process_state()->settings;
  process_state() = std::move(fresh);
}

}  // namespace recio::detail
