// The items of formatted and list-directed statements: typed program variables (or arrays of
// them) seen as raw memory with a kind, as the statements move them to and from text.
#pragma once

#include <climits>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "recio/exact_math.h"

namespace recio {

// A unit names a connection. 5 is console input, 6 console output; `star` (the unit written
// as an asterisk) and 0 are the console in both directions.
using unit = int;
inline constexpr unit star = INT_MIN;

enum class item_kind : std::uint8_t { integer, real, complex, logical, character };

// One statement item: `count` elements of `size` bytes each, starting at `data`.
// size: integers and logicals 1, 2 or 4; reals 4 or 8; complex the size of one part (4 or 8,
// an element is two parts, real part first); character the length of one element.
// Output statements only read through `data`.
struct item {
  item_kind kind;
  std::uint32_t size;
  std::size_t count;
  void* data;

  std::size_t element_bytes() const { return kind == item_kind::complex ? 2 * size : size; }
};

namespace detail {
template <class T>
constexpr bool is_plain_integer =
    std::is_same_v<T, std::int8_t> || std::is_same_v<T, std::int16_t> || std::is_same_v<T, std::int32_t>;
template <class T>
constexpr bool is_real = std::is_same_v<T, float> || std::is_same_v<T, double>;
template <class T>
struct complex_part {};
template <>
struct complex_part<std::complex<float>> { using type = float; };
template <>
struct complex_part<std::complex<double>> { using type = double; };
template <class T>
constexpr bool is_complex = std::is_same_v<T, std::complex<float>> || std::is_same_v<T, std::complex<double>>;

template <class T>
constexpr item make(const T* p, std::size_t n) {
  if constexpr (is_plain_integer<T>)
    return {item_kind::integer, sizeof(T), n, const_cast<T*>(p)};
  else if constexpr (is_real<T>)
    return {item_kind::real, sizeof(T), n, const_cast<T*>(p)};
  else if constexpr (is_complex<T>)
    return {item_kind::complex, sizeof(T) / 2, n, const_cast<T*>(p)};
  else
    static_assert(sizeof(T) == 0, "not a statement item type");
}
}  // namespace detail

// A scalar integer (8, 16, 32 bits), real (32, 64 bits) or complex variable.
template <class T>
constexpr item of(const T& v) { return detail::make(&v, 1); }

// A 64-bit count (of records, stations, points) for an output statement: edited as any integer
// item, under I or list-directed. Input statements take 8, 16 and 32-bit integers only.
inline item of_count(const std::int64_t& v) {
  return {item_kind::integer, sizeof v, 1, const_cast<std::int64_t*>(&v)};
}

// An array of n such variables, taken as its elements in order.
template <class T>
constexpr item array(const T* p, std::size_t n) { return detail::make(p, n); }

// A logical variable (8, 16 or 32 bits; zero is false) or an array of n of them.
template <class T>
constexpr item logical(const T& v, std::size_t n = 1) {
  static_assert(detail::is_plain_integer<T>, "logicals are 8, 16 or 32-bit integers");
  return {item_kind::logical, sizeof(T), n, const_cast<T*>(&v)};
}

// Fixed-length character: `count` elements of `len` characters each, no terminator.
constexpr item chars(const char* p, std::size_t len, std::size_t count = 1) {
  return {item_kind::character, static_cast<std::uint32_t>(len), count, const_cast<char*>(p)};
}
inline item chars(std::string_view s) { return chars(s.data(), s.size()); }

namespace detail {
// The value of one integer or logical element of `size` bytes (1, 2, 4 or 8) at p.
inline std::int64_t integer_at(const void* p, std::uint32_t size) {
  switch (size) {
    case 1: { std::int8_t v; std::memcpy(&v, p, 1); return v; }
    case 2: { std::int16_t v; std::memcpy(&v, p, 2); return v; }
    case 8: { std::int64_t v; std::memcpy(&v, p, 8); return v; }
    default: { std::int32_t v; std::memcpy(&v, p, 4); return v; }
  }
}

// The value of one real element (or complex part) of `size` bytes (4 or 8) at p; a 32-bit
// value is widened exactly.
inline double real_at(const void* p, std::uint32_t size) {
  if (size == 4) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
  }
  double v;
  std::memcpy(&v, p, 8);
  return v;
}
}  // namespace detail

// A character variable (or an array of them) used as the record of an internal read or write:
// each element is one record of `len` characters.
struct internal_unit {
  char* data;
  std::size_t len;
  std::size_t count = 1;
};

}  // namespace recio
