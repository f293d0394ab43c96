// A standard grid file as gridwin reads it: the header, the column coordinate record when the
// columns are not evenly spaced, then row records of ncol x nval values plus the row's lead.
// Damaged counts and records end in a run-time error, never in a crash or a huge reservation.
#include "fuzz/fuzz_support.h"
#include "gridwin/grid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::quiet_console();
  const std::string& path = fuzzsupport::scratch_file(data, size);
  static gridwin::real_record coords;
  static gridwin::real_record row;
  fuzzsupport::expect_failures([&] {
    recio::open_file(10, path, recio::form::unformatted, recio::status::existing);
    gridwin::header h{};
    gridwin::read_header(10, h);
    if (gridwin::has_column_record(h)) coords.read(10, h.ncol);
    const std::int64_t n = gridwin::row_nodes(h);
    for (std::int64_t i = 1; i <= h.nrow && i <= 64; ++i) {
      const std::span<float> values = row.read(10, n + 1);
      if (values.size() != static_cast<std::size_t>(n + 1 < 0 ? 0 : n + 1)) __builtin_trap();
    }
    recio::close_file(10);
  });
  return 0;
}
