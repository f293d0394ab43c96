// Names that reach a device instead of a file, and the blank rule of names.
#pragma once

#include <cstdint>
#include <string_view>

namespace recio::detail {

// What a name reaches when it is not a file: the console (CON, USER), the printer (PRN, LPT1),
// the serial line (COM1, AUX, LINE), standard error (ERR) and the null device (NUL).
enum class device : std::uint8_t { none, con, user, prn, lpt1, com1, aux, line, err, nul };

// The device a name reaches, judged by its part before the last dot (3 or 4 characters, any
// case); device::none for a file.
device device_of(std::string_view name);

// A name without its leading and trailing blanks.
std::string_view trim_blanks(std::string_view s);

}  // namespace recio::detail
