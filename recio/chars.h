// The character classes that the text side of the library shares.
#pragma once

namespace recio::detail {

// A blank of format text and numeric fields: space or tab.
constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The letter in upper case; every other character as it is.
constexpr char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace recio::detail
