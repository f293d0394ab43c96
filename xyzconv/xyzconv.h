// The xyzconv program's main routine.
#pragma once

#include <cstdint>

namespace xyzconv {
// The count record and the two empty records after it, on the console.
void write_count(std::int64_t points);

// The whole run, from the first prompt to stop_run.
void run();
}  // namespace xyzconv
