// The run in progress.
#include "recio/run_state.h"

namespace recio::detail {
namespace {

// The process's own run, for callers outside run_program (tests and tools that call the
// library directly); current_run holds it while no run_program is in progress.
std::unique_ptr<run_state>& process_state() {
  static std::unique_ptr<run_state> state = std::make_unique<run_state>();
  return state;
}

}  // namespace

std::atomic<run_state*> current_run{nullptr};  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): see run_state.h

run_state& process_run() {
  run_state* const own = process_state().get();
  run_state* none = nullptr;
  current_run.compare_exchange_strong(none, own, std::memory_order_relaxed);
  return *own;
}

run_scope::run_scope(run_state& state) : outer_(current_run.load(std::memory_order_relaxed)) {
  current_run.store(&state, std::memory_order_relaxed);
}

run_scope::~run_scope() { current_run.store(outer_, std::memory_order_relaxed); }

void renew_process_run() {
  auto fresh = std::make_unique<run_state>();
  fresh->settings = process_state()->settings;
  run_state* old = process_state().get();
  current_run.compare_exchange_strong(old, fresh.get(), std::memory_order_relaxed);
  process_state() = std::move(fresh);
}

}  // namespace recio::detail
