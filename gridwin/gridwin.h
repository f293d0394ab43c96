// The gridwin program's main routine.
#pragma once

namespace gridwin {
// The whole run, from the first prompt to stop_run.
void run();
}  // namespace gridwin
