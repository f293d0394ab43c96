// The mapconv program's main routine.
#pragma once

namespace mapconv {
// The whole run, from the first prompt to stop_run.
void run();
}  // namespace mapconv
