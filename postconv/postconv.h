// The postconv program's main routine.
#pragma once

#include <cstdint>

namespace postconv {
// The count record on the console: the count list-directed, then " records converted".
void write_count(std::int64_t records);

// The whole run, from the first prompt to stop_run.
void run();
}  // namespace postconv
