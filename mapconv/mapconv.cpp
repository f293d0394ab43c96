#include "mapconv/mapconv.h"

#include "recio/recio.h"

namespace mapconv {
void run() { recio::stop_run(); }
}  // namespace mapconv
