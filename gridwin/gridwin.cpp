#include "gridwin/gridwin.h"

#include "recio/recio.h"

namespace gridwin {
void run() { recio::stop_run(); }
}  // namespace gridwin
