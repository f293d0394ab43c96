// A command file: the settings group read from a text file, as mapconv reads it. A refused
// group ends through stop_run, a value that does not convert through the run-time error report:
// both are expected outcomes of bad input.
#include "fuzz/fuzz_support.h"
#include "mapconv/command_file.h"
#include "mapconv/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::quiet_console();
  const std::string& path = fuzzsupport::scratch_file(data, size);
  static mapconv::settings s;
  s = mapconv::settings{};
  fuzzsupport::expect_failures([&] {
    recio::open_file(9, path, recio::form::text, recio::status::existing);
    mapconv::read_settings(9, s);
    // What follows the group stays readable.
    char line[80];
    recio::read_formatted(9, recio::compile_format("(A)"), {recio::chars(line, sizeof line)}, recio::takes::end);
    recio::close_file(9);
  });
  return 0;
}
