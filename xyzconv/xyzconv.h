// The xyzconv program's main routine.
#pragma once

namespace xyzconv {
// The whole run, from the first prompt to stop_run.
void run();
}  // namespace xyzconv
