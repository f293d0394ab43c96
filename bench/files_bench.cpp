// Record file throughput: writes and reads back 2,000,000 records of 40 bytes (station
// records), 100,000 records of 4,004 bytes and 20,000 of 16,004 bytes (grid rows), with and
// without the total, at connection buffer sizes 1024 and 65536, and times `cat` of the same
// file to /dev/null as the baseline of plain reading.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "recio/files.h"
#include "recio/files_internal.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

struct result {
  double write_s;
  double read_s;
  double bytes;
};

// Records as the programs write them: a few 4-byte pieces and one long text piece.
result run(const std::string& file, std::size_t records, std::size_t length, bool with_total) {
  std::vector<char> data(length, 'x');
  std::vector<recio::piece> pieces;
  std::size_t at = 0;
  for (int i = 0; i < 3 && at + 4 <= length; ++i, at += 4) pieces.push_back({data.data() + at, 4});
  pieces.push_back({data.data() + at, length - at});

  std::remove(file.c_str());
  auto t0 = clock_type::now();
  recio::open_file(8, file, recio::form::unformatted, recio::status::existing_or_new);
  for (std::size_t i = 0; i < records; ++i)
    recio::write_unformatted(8, pieces, with_total ? length : recio::no_total);
  recio::close_file(8);
  double w = seconds_since(t0);

  t0 = clock_type::now();
  recio::open_file(8, file, recio::form::unformatted, recio::status::existing);
  std::size_t n = 0;
  while (recio::read_unformatted(8, pieces, recio::takes::end) == 0) ++n;
  recio::close_file(8);
  double r = seconds_since(t0);
  if (n != records) std::fprintf(stderr, "read %zu of %zu records\n", n, records);

  std::FILE* f = std::fopen(file.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  double bytes = static_cast<double>(std::ftell(f));
  std::fclose(f);
  return {w, r, bytes};
}

double cat_seconds(const std::string& file) {
  std::string cmd = "cat '" + file + "' > /dev/null";
  auto t0 = clock_type::now();
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cat failed\n");
  return seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "/tmp";
  std::string file = dir + "/files_bench_" + std::to_string(getpid()) + ".bin";
  struct shape {
    std::size_t records, length;
  } shapes[] = {{2000000, 40}, {100000, 4004}, {20000, 16004}};
  std::printf("%-8s %-6s %-8s %10s %10s %10s %12s\n", "buffer", "record", "total", "write MB/s", "read MB/s",
              "cat MB/s", "read/cat");
  for (std::size_t buffer : {std::size_t{1024}, std::size_t{65536}}) {
    recio::detail::set_connection_buffer_size(buffer);
    for (const shape& s : shapes) {
      for (bool with_total : {false, true}) {
        result r = run(file, s.records, s.length, with_total);
        double cat = cat_seconds(file);
        double mb = r.bytes / 1e6;
        std::printf("%-8zu %-6zu %-8s %10.0f %10.0f %10.0f %12.2f\n", buffer, s.length, with_total ? "given" : "none",
                    mb / r.write_s, mb / r.read_s, mb / cat, cat / r.read_s);
      }
    }
  }
  std::remove(file.c_str());
  return 0;
}
