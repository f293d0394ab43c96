// A file name typed as a console answer, for a program's name variable of a fixed length. The
// answer is read into room far larger than any name variable, so that one longer than its
// variable is seen and refused instead of being cut to a name nobody typed.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "recio/items.h"

namespace recio {

// Room for one answer: an answer is seen up to this many characters (a terminal line holds
// fewer); what lies beyond is not looked at.
inline constexpr std::size_t answer_room = 1024;

// Reads one line from unit `in` under "(A)" into the name variable, blank padded, as a read into
// the variable itself would. An answer longer than the variable (blanks after it do not count)
// is refused: its message goes to the console and the run stops with status 2, before anything
// is opened under a cut name.
void read_file_name(unit in, std::span<char> name);

// The message that refuses a file name longer than its variable of `limit` bytes (a character
// outside ASCII takes two to four of them in UTF-8):
// " file name longer than 56 bytes: " and the name as given. Every refusal of a name that
// would be cut (an answer, a command-line argument) uses this wording.
std::string name_too_long(std::size_t limit, std::string_view name);

}  // namespace recio
