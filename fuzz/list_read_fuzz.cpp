// A text file of list-directed values read into items of one kind (chosen by the first byte).
#include <complex>

#include "fuzz/fuzz_support.h"

// Puts all bytes after the selector into the scratch file and runs up to three list-directed reads
// on one connection, so later statements meet whatever the earlier ones left. A one-byte input
// gives an empty file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzzsupport::quiet_console();
  const uint8_t pick = data[0];
  const std::string& path = fuzzsupport::scratch_file(data + 1, size - 1);
  std::int32_t ints[4] = {};
  float reals[3] = {};
  double doubles[2] = {};
  std::complex<float> cplx{};
  std::int32_t logical = 0;
  char text[12] = {};
  fuzzsupport::expect_failures([&] {
    recio::open_file(12, path, recio::form::text, recio::status::existing);
    // The top bit and the remainder both come from pick: 0x81 is 129, so end of file is taken and
    // 129 % 5 = 4 selects the default list.
    const recio::takes t = (pick & 0x80) ? recio::takes::end : recio::takes::nothing;
    for (int statement = 0; statement < 3; ++statement) {
      int r = 0;
      switch (pick % 5) {
        case 0: r = recio::read_list(12, {recio::array(ints, 4)}, t); break;
        case 1: r = recio::read_list(12, {recio::array(reals, 3), recio::array(doubles, 2)}, t); break;
        case 2: r = recio::read_list(12, {recio::of(cplx), recio::logical(logical)}, t); break;
        case 3: r = recio::read_list(12, {recio::chars(text, 12), recio::of(ints[0])}, t); break;
        default: r = recio::read_list(12, {recio::of(ints[0]), recio::of(reals[0]), recio::chars(text, 5)}, t); break;
      }
      if (r != 0) break;
    }
    // Skipped when a read throws; the reset_run in quiet_console then drops the connection at the
    // next input.
    recio::close_file(12);
  });
  return 0;
}
