// The blank-name rule: an open under a blank name takes the next unused command-line argument,
// else asks the console for the name.
#pragma once

#include <string>

#include "recio/items.h"

namespace recio::detail {

// The name for an open of unit u under a blank name: the next command-line argument that is
// not blank (set_arguments), else the console's answer to " UNIT u? " after the message that
// the name is missing. A name longer than its room (79 characters for an argument, 78 for an
// answer) is refused: the message, then the stop with status 2. Throws run_error 6501 (end of
// file) when the console input ends before a name was given.
std::string obtain_name(unit u);

}  // namespace recio::detail
