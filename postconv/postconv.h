// The postconv program's main routine.
#pragma once

namespace postconv {
// The whole run, from the first prompt to stop_run.
void run();
}  // namespace postconv
