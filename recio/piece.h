// Pieces: the memory ranges that make up an unformatted record's list, in list order.
//
// A piece is either raw bytes, copied as they lie in memory (texts, and whole structures), or a
// run of 32-bit or 64-bit numbers that the file holds little-endian whatever the host: on a
// big-endian host a read or write turns their bytes around, on a little-endian one it is the
// same plain copy as raw bytes. Reads fill `piece`s; writes take `const_piece`s, which any
// `piece` turns into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace recio {

// How a piece's bytes lie in a record.
enum class layout : std::uint8_t {
  bytes,  // as in memory
  le32,   // 32-bit numbers (int32, uint32, float), little-endian
  le64,   // 64-bit numbers (int64, uint64, double), little-endian
};

// The bytes of one number of the layout (1 for raw bytes).
constexpr std::size_t unit_size(layout l) { return l == layout::le32 ? 4 : l == layout::le64 ? 8 : 1; }

// One memory range of a record's list, to be filled by a read.
struct piece {
  void* data;
  std::size_t len;  // in bytes, a whole number of numbers for le32 and le64
  layout as = layout::bytes;
};

// One memory range of a record's list, to be written.
struct const_piece {
  const void* data;
  std::size_t len;
  layout as = layout::bytes;

  constexpr const_piece(const void* d, std::size_t n, layout l = layout::bytes) : data(d), len(n), as(l) {}
  constexpr const_piece(const piece& p) : data(p.data), len(p.len), as(p.as) {}  // NOLINT: a piece writes as it reads
};

namespace detail {
// The layout of a value of type T: numbers of 4 and 8 bytes are little-endian numbers, every
// other type (characters, structures) raw bytes.
template <class T>
constexpr layout layout_of() {
  using E = std::remove_cv_t<std::remove_all_extents_t<T>>;
  if constexpr (std::is_arithmetic_v<E> && sizeof(E) == 4) return layout::le32;
  else if constexpr (std::is_arithmetic_v<E> && sizeof(E) == 8) return layout::le64;
  else return layout::bytes;
}
}  // namespace detail

// A variable, or an array of numbers, as one piece: numbers of 4 and 8 bytes as little-endian
// numbers, anything else as raw bytes.
template <class T>
piece piece_of(T& v) { return {&v, sizeof(T), detail::layout_of<T>()}; }
template <class T>
const_piece piece_of(const T& v) { return {&v, sizeof(T), detail::layout_of<T>()}; }

// `count` numbers from p as one piece.
template <class T>
piece numbers_of(T* p, std::size_t count) {
  static_assert(detail::layout_of<T>() != layout::bytes, "numbers_of takes 32-bit or 64-bit numbers");
  return {p, count * sizeof(T), detail::layout_of<T>()};
}
template <class T>
const_piece numbers_of(const T* p, std::size_t count) {
  static_assert(detail::layout_of<T>() != layout::bytes, "numbers_of takes 32-bit or 64-bit numbers");
  return {p, count * sizeof(T), detail::layout_of<T>()};
}

// The caller does not give the record's total length.
inline constexpr std::size_t no_total = static_cast<std::size_t>(-1);

}  // namespace recio
