// 32-bit reals as metadata texts and back, exactly: the shortest decimal that reads back as the
// same value, and a not-a-number as the hexadecimal of its word (so that its bits survive).
#pragma once

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "recio/exact_math.h"

namespace suitegdal {

inline std::string real_text(float v) {
  if (std::isnan(v)) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(std::bit_cast<std::uint32_t>(v)));
    return hex;
  }
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The value of a text written by real_text, or of any decimal number (rounded to the nearest
// 32-bit real); nothing for a text that is not a number or lies beyond the 32-bit range.
inline std::optional<float> text_real(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.size() == 10 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    std::uint32_t bits = 0;
    auto r = std::from_chars(s.data() + 2, s.data() + s.size(), bits, 16);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return std::bit_cast<float>(bits);
  }
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  float v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

}  // namespace suitegdal
