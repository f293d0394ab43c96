#include "gridwin/grid.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recio/errors.h"
#include "recio/files.h"

namespace gridwin {
namespace {

// Without a file size to bound it (a unit that is not a plain file), a record read may ask for
// at most this many bytes.
constexpr std::uint64_t unbounded_limit = std::uint64_t{1} << 30;

// The bytes that the file behind unit u holds, or 0 when it has no size to go by.
std::uint64_t file_bytes(recio::unit u) { return recio::file_size(u).value_or(0); }

// A block of zeros that the column coordinate record of a window repeats for its columns
// outside the grid.
constexpr std::size_t zero_block = 16384;
const float zeros[zero_block] = {};

void add_zeros(std::vector<recio::const_piece>& pieces, std::int64_t count) {
  while (count > 0) {
    std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(count, zero_block));
    pieces.push_back(recio::numbers_of(zeros, n));
    count -= static_cast<std::int64_t>(n);
  }
}

}  // namespace

void read_header(recio::unit u, header& h) {
  std::array<std::byte, header_bytes> b;
  recio::read_unformatted(u, {recio::piece{b.data(), b.size()}});
  h = recio::layouts::decode_grid_header(b);
}

void write_header(recio::unit u, const header& h) {
  std::array<std::byte, header_bytes> b;
  recio::layouts::encode_grid_header(h, b);
  recio::write_unformatted(u, {recio::const_piece{b.data(), b.size()}}, header_bytes);
}

std::span<float> real_record::read(recio::unit u, std::int64_t count) {
  // count can exceed 2^62 (a product of two 32-bit counts, plus the rowlead), so its byte count
  // is held at the largest whole number of values that 64 bits can count: no file holds that
  // many, and the read below fails as the full count would.
  constexpr std::uint64_t most = UINT64_MAX / sizeof(float);
  const std::uint64_t asked = count > 0 ? static_cast<std::uint64_t>(count) : 0;
  const std::uint64_t want = (asked > most ? most : asked) * sizeof(float);
  std::uint64_t ask = want;
  if (want > capacity_ * sizeof(float)) {
    const std::uint64_t limit = file_bytes(u);
    if (const auto there = recio::next_record_length(u, want); there && *there < want) {
      // The record holds fewer values than asked (a header that claims more than the file
      // has): room for one value more than it holds fails the read as the full count would.
      ask = (*there / sizeof(float) + 1) * sizeof(float);
    } else if (limit == 0) {
      if (want > unbounded_limit)
        throw recio::run_abort("grid record of " + std::to_string(count) + " values is too large to read from " +
                               recio::unit_name(u));
    } else if (want > limit) {
      // No record of the file holds as many bytes as the file itself, so asking for one value
      // more than the file's size fails just as the full count would.
      ask = (limit / sizeof(float) + 1) * sizeof(float);
    }
    // A 32-bit host counts its memory in 32 bits: a record past that is refused, not cut short.
    if (ask / sizeof(float) > SIZE_MAX / sizeof(float))
      throw recio::run_abort("grid record of " + std::to_string(count) + " values is too large to read from " +
                             recio::unit_name(u));
    const std::size_t n = static_cast<std::size_t>(ask / sizeof(float));
    if (n > capacity_) {
      // Not value-initialised: pages that the record never fills are never touched.
      data_ = std::make_unique_for_overwrite<float[]>(n);
      capacity_ = n;
    }
  }
  used_ = 0;
  recio::read_unformatted(u, {recio::numbers_of(data_.get(), static_cast<std::size_t>(ask / sizeof(float)))});
  if (ask < want)
    throw recio::run_abort("grid record longer than its file " + recio::unit_name(u));
  used_ = static_cast<std::size_t>(want / sizeof(float));
  return values();
}

void write_row(recio::unit u, float rowlead, std::span<const float> nodes) {
  recio::write_unformatted(u,
                           {recio::piece_of(rowlead), recio::numbers_of(nodes.data(), nodes.size())},
                           static_cast<std::size_t>(recio::layouts::row_record_bytes(nodes.size())));
}

void write_column_record(recio::unit u, std::span<const float> coords, std::int64_t c1, std::int64_t c2) {
  std::vector<recio::const_piece> pieces;
  const std::int64_t ncol = static_cast<std::int64_t>(coords.size());
  std::uint64_t total = 0;
  if (c2 >= c1) {
    total = recio::layouts::column_record_bytes(c2 - c1 + 1);
    add_zeros(pieces, std::min<std::int64_t>(c2, 0) - c1 + 1);
    const std::int64_t first = std::max<std::int64_t>(c1, 1);
    const std::int64_t last = std::min(c2, ncol);
    if (last >= first)
      pieces.push_back(recio::numbers_of(coords.data() + (first - 1), static_cast<std::size_t>(last - first + 1)));
    add_zeros(pieces, c2 - std::max(c1, ncol + 1) + 1);
  }
  recio::write_unformatted(u, std::span<const recio::const_piece>(pieces), static_cast<std::size_t>(total));
}

}  // namespace gridwin
