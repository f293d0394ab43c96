#include "xyzconv/xyzconv.h"

#include "recio/recio.h"

namespace xyzconv {
void run() { recio::stop_run(); }
}  // namespace xyzconv
