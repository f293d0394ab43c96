// Knobs of the connection layer that only tests and benchmarks turn. (The frames of read and
// write statements are in statement.h.)
#pragma once

#include <cstddef>

#include "recio/files.h"

namespace recio::detail {

// The buffer size of connections opened from now on (0: back to connection_buffer_size). The
// bytes of every file are the same at any size; tests use small sizes to reach buffer edges.
void set_connection_buffer_size(std::size_t bytes);

}  // namespace recio::detail
