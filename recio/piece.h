// Pieces: the memory ranges that make up an unformatted record's list, in list order.
#pragma once

#include <cstddef>

namespace recio {

// One memory range of a record's list.
struct piece {
  void* data;
  std::size_t len;
};
template <class T>
piece piece_of(T& v) { return {&v, sizeof(T)}; }

// The caller does not give the record's total length.
inline constexpr std::size_t no_total = static_cast<std::size_t>(-1);

}  // namespace recio
