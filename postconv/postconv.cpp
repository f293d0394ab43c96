#include "postconv/postconv.h"

#include "recio/recio.h"

namespace postconv {
void run() { recio::stop_run(); }
}  // namespace postconv
