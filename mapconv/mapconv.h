// The mapconv program's main routine.
#pragma once

#include <cstdint>

namespace mapconv {
// The count line on the console: stations written, then stations read.
void write_counts(std::int64_t outputs, std::int64_t inputs);

// The whole run, from the first prompt to stop_run.
void run();
}  // namespace mapconv
