// The standard grid file: a header record of nine fields, the column coordinate record when the
// columns are not evenly spaced, then one row record per grid row. Every record goes through
// recio's unformatted record operations; writes always give the record's total length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "recio/items.h"
#include "recio/layouts.h"

namespace gridwin {

// The header record, 92 bytes: the fields in file order.
using header = recio::layouts::grid_header;
inline constexpr std::size_t header_bytes = recio::layouts::grid_header_bytes;

using recio::layouts::has_column_record;
using recio::layouts::row_nodes;

void read_header(recio::unit u, header& h);
void write_header(recio::unit u, const header& h);

// Storage for one record of 32-bit reals, reused from record to record. It grows to the largest
// record asked for, but never beyond what the file behind the unit could deliver: a damaged
// header whose counts ask for more bytes than the whole file holds is read into a buffer of the
// file's size, which the record cannot fill, so the read ends with the short-record failure
// (6508) or the end of file (6501) exactly as a read of the full count would, without reserving
// the memory the header asks for.
class real_record {
 public:
  // Reads one record of `count` reals (none when count is 0 or less) from unit u; a record
  // shorter than that ends the run (6508), a longer one has its rest skipped.
  std::span<float> read(recio::unit u, std::int64_t count);

  std::span<float> values() { return {data_.get(), used_}; }
  std::span<const float> values() const { return {data_.get(), used_}; }

 private:
  std::unique_ptr<float[]> data_;
  std::size_t capacity_ = 0;  // reals that data_ holds
  std::size_t used_ = 0;      // reals of the last record read
};

// Writes a row record: rowlead, then the window's node values.
void write_row(recio::unit u, float rowlead, std::span<const float> nodes);

// Writes the column coordinate record of columns c1 to c2 (none when c2 < c1) from the input's
// coordinates of columns 1 to coords.size(); columns outside that range are written as 0.0.
void write_column_record(recio::unit u, std::span<const float> coords, std::int64_t c1, std::int64_t c2);

}  // namespace gridwin
