// An arbitrary byte file read as an unformatted record file with several piece lists, first with
// every failure taken, then once more with failures ending the run.
#include <cstring>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::quiet_console();
  const std::string& path = fuzzsupport::scratch_file(data, size);
  static char buf[600];
  char name[8];
  float xyz[3];
  const recio::piece lists[4][3] = {
      {{xyz, 12}, {nullptr, 0}, {nullptr, 0}},
      {{name, 8}, {buf, 32}, {nullptr, 0}},
      {{buf, 0}, {nullptr, 0}, {nullptr, 0}},
      {{buf, 300}, {buf + 300, 300}, {nullptr, 0}},
  };
  const size_t counts[4] = {1, 2, 1, 2};
  fuzzsupport::expect_failures([&] {
    recio::open_file(10, path, recio::form::unformatted, recio::status::existing);
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < 64; ++i) {
        const int which = i % 4;
        const int r = recio::read_unformatted(10, std::span<const recio::piece>(lists[which], counts[which]),
                                              recio::takes::end_and_error);
        if (r == -1) break;
        if (r > 0) recio::rewind_file(10);
        if (r > 0 && i > 8) break;
      }
      recio::rewind_file(10);
    }
    // Once more, letting a failure end the run as the programs do.
    for (int i = 0; i < 64; ++i) {
      if (recio::read_unformatted(10, std::span<const recio::piece>(lists[i % 4], counts[i % 4]),
                                  recio::takes::end) != 0)
        break;
    }
    recio::close_file(10);
  });
  std::remove(path.c_str());
  return 0;
}
