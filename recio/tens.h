// Exact powers of ten of each kind of number, and decimal digits built in a register word, shared
// by the field editors and readers.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "recio/exact_math.h"

namespace recio::detail {

// 10^0 to 10^19: every power of ten that a 64-bit unsigned integer holds.
inline constexpr std::uint64_t pow10_u64[20] = {1ull,
                                                10ull,
                                                100ull,
                                                1000ull,
                                                10000ull,
                                                100000ull,
                                                1000000ull,
                                                10000000ull,
                                                100000000ull,
                                                1000000000ull,
                                                10000000000ull,
                                                100000000000ull,
                                                1000000000000ull,
                                                10000000000000ull,
                                                100000000000000ull,
                                                1000000000000000ull,
                                                10000000000000000ull,
                                                100000000000000000ull,
                                                1000000000000000000ull,
                                                10000000000000000000ull};

// 10^0 to 10^22: the powers of ten that a 64-bit real holds exactly.
inline constexpr double pow10_f64[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// 10^0 to 10^10: the powers of ten that a 32-bit real holds exactly.
inline constexpr float pow10_f32[11] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// Eight characters in a word: the first in the lowest byte.
inline constexpr std::uint64_t zero_chars = 0x3030303030303030ull;

// The eight decimal digits of v (v < 10^8) as characters, the most significant in the lowest
// byte: two four-digit halves, each split into two pairs, each pair into two digits, in lanes.
constexpr std::uint64_t eight_digits(std::uint32_t v) {
  std::uint64_t x = (v / 10000) | (static_cast<std::uint64_t>(v % 10000) << 32);
  const std::uint64_t hundreds = ((x * 5243) >> 19) & 0x0000007F0000007Full;  // x / 100 per lane
  x = hundreds | ((x - hundreds * 100) << 16);
  const std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Full;  // x / 10 per lane
  x = tens | ((x - tens * 10) << 8);
  return x | zero_chars;
}

// The eight characters of `word` at o, its lowest byte first whatever the host's byte order.
inline void store_chars(char* o, std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t swapped = 0;
    for (int j = 0; j < 8; ++j) swapped |= ((word >> (8 * j)) & 0xff) << (8 * (7 - j));
    word = swapped;
  }
  std::memcpy(o, &word, 8);
}

}  // namespace recio::detail
