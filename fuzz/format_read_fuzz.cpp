// Format text (the input's first line) and records to read under it (the rest, one record per
// line, as an array of character variables), into items of one kind chosen by the first byte.
#include <complex>
#include <cstring>

#include "fuzz/fuzz_support.h"

// Splits one input into a selector byte, a format and up to six 100-character records, then runs a
// single formatted read over them. The values read are not checked: the read must finish or fail
// with an exception that expect_failures absorbs. The format is compiled outside that wrapper, so
// an exception from there would leave the function.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzzsupport::quiet_console();
  const uint8_t pick = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t nl = rest.find('\n');
  const std::string_view text = rest.substr(0, nl);
  const recio::format f = recio::compile_format(text);

  static char records[6][100];
  // The buffer is static, so without this blanking a short line would keep characters of an
  // earlier input.
  std::memset(records, ' ', sizeof records);
  if (nl != std::string_view::npos) {
    std::string_view lines = rest.substr(nl + 1);
    for (int r = 0; r < 6 && !lines.empty(); ++r) {
      const size_t end = std::min(lines.find('\n'), lines.size());
      std::memcpy(records[r], lines.data(), std::min<size_t>(end, sizeof records[r]));
      // For "ab\ncd" the passes remove 3 and then 2 characters; the min matters when the last line
      // has no newline, as end + 1 then exceeds what is left.
      lines.remove_prefix(std::min(end + 1, lines.size()));
    }
  }
  const recio::internal_unit from{&records[0][0], sizeof records[0], 6};
  std::int32_t ints[3] = {};
  std::int8_t small[2] = {};
  float reals[4] = {};
  double doubles[2] = {};
  std::complex<float> cplx{};
  std::int32_t logicals[2] = {};
  char text8[8] = {};
  fuzzsupport::expect_failures([&] {
    const recio::takes t = (pick & 0x80) ? recio::takes::end : recio::takes::nothing;
    switch (pick % 6) {
      case 0: recio::read_formatted(from, f, {recio::array(ints, 3), recio::array(small, 2)}, t); break;
      case 1: recio::read_formatted(from, f, {recio::array(reals, 4)}, t); break;
      case 2: recio::read_formatted(from, f, {recio::array(doubles, 2), recio::of(cplx)}, t); break;
      case 3: recio::read_formatted(from, f, {recio::logical(logicals[0], 2)}, t); break;
      case 4: recio::read_formatted(from, f, {recio::chars(text8, 8), recio::chars(text8, 4, 2)}, t); break;
      default: recio::read_formatted(from, f, {}, t); break;
    }
  });
  return 0;
}
