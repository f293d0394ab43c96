// The command file reader: the group of named settings between "&" or "$" markers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mapconv/settings.h"
#include "recio/items.h"

namespace mapconv {

// Where the command file gave the settings: the file's name and, for each setting it names, the
// line that gave it last, so that a fault found later in a setting's value can name that line.
struct setting_lines {
  std::string file;
  std::vector<std::pair<std::string, std::int64_t>> lines;  // setting name, line from 1
  // The line of the setting `name`, 0 when the file does not name it.
  std::int64_t of(std::string_view name) const;
};

// Reads the settings group from the text file open on unit u and assigns every setting it
// names; the others keep their values. Returns when the group ends (an end marker, or the end
// of the file once the group has started). A fault in the group writes its message record to
// the console and ends the run with exit status 2; a value that does not convert ends it with
// the run-time error report, which names the value's line and columns in the file. When
// `where` is given, it receives the lines of the settings.
void read_settings(recio::unit u, settings& s, setting_lines* where = nullptr);

}  // namespace mapconv
