// Format text from the input, compiled and used to write a few values of one kind (chosen by the
// first byte) into character variables.
#include <complex>
#include <cstring>

#include "fuzz/fuzz_support.h"

// Compiles all bytes after the selector as one format and writes a fixed list of values under it
// into four 160-character records. The text produced is not compared with anything; the write must
// finish or fail with an exception that expect_failures absorbs. Formats that ask for too much
// repeated literal output are dropped before the write.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzzsupport::quiet_console();
  const uint8_t pick = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const recio::format f = recio::compile_format(text);
  if (!fuzzsupport::asks_bounded_work(f)) return 0;

  static char records[4][160];
  const recio::internal_unit into{&records[0][0], sizeof records[0], 4};
  const std::int32_t ints[3] = {-12345, 0, 2147483647};
  const std::int16_t shorts[2] = {-32768, 7};
  // Edge values: a negative zero, the largest finite float and a subnormal one.
  const float reals[4] = {1.5f, -0.0f, 3.4028235e38f, 1.0e-40f};
  const double doubles[3] = {-2.5e-300, 0.125, 1.0 / 3.0};
  const std::complex<float> cplx{1.0f, -2.0f};
  const std::int32_t logicals[2] = {0, 1};
  // The array holds nine bytes with its terminator, but the items pass only the eight letters.
  const char text8[] = "STATION1";
  fuzzsupport::expect_failures([&] {
    switch (pick % 6) {
      case 0: recio::write_formatted(into, f, {recio::array(ints, 3), recio::array(shorts, 2)}); break;
      case 1: recio::write_formatted(into, f, {recio::array(reals, 4)}); break;
      case 2: recio::write_formatted(into, f, {recio::array(doubles, 3), recio::of(cplx)}); break;
      case 3: recio::write_formatted(into, f, {recio::logical(logicals[0], 2)}); break;
      case 4: recio::write_formatted(into, f, {recio::chars(text8, 8), recio::chars(text8, 4, 2)}); break;
      default: recio::write_formatted(into, f, {}); break;
    }
  });
  return 0;
}
