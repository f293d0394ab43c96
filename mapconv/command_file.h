// The command file reader: the group of named settings between "&" or "$" markers.
#pragma once

#include "mapconv/settings.h"
#include "recio/items.h"

namespace mapconv {

// Reads the settings group from the text file open on unit u and assigns every setting it
// names; the others keep their values. Returns when the group ends (an end marker, or the end
// of the file once the group has started). A fault in the group writes its message record to
// the console and ends the run with exit status 2; a value that does not convert ends it with
// the run-time error report.
void read_settings(recio::unit u, settings& s);

}  // namespace mapconv
