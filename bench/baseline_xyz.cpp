// The plain way to list a point file, for timing against xyzconv: std::ifstream and
// std::ofstream, the record segments taken apart by hand, each line made with snprintf.
// Usage: baseline_xyz <point file> <text file>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: baseline_xyz <point file> <text file>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  if (!in || !out) {
    std::fprintf(stderr, "baseline_xyz: cannot open the files\n");
    return 1;
  }
  if (in.get() != 0x4B) {
    std::fprintf(stderr, "baseline_xyz: no file mark\n");
    return 1;
  }
  std::vector<char> record;
  char seg[130];
  char line[128];
  long count = 0;
  for (;;) {
    record.clear();
    int len = in.get();
    if (len == EOF || len == 0x82) break;
    for (;;) {
      const int n = len == 129 ? 128 : len;
      in.read(seg, n + 1);  // data and the trailing length byte
      if (in.gcount() != n + 1 || static_cast<unsigned char>(seg[n]) != len) {
        std::fprintf(stderr, "baseline_xyz: damaged record\n");
        return 1;
      }
      record.insert(record.end(), seg, seg + n);
      if (len != 129) break;
      len = in.get();
    }
    if (record.size() < 12) {
      std::fprintf(stderr, "baseline_xyz: short record\n");
      return 1;
    }
    float v[3];
    std::memcpy(v, record.data(), sizeof v);
    const int w = std::snprintf(line, sizeof line, "%11.5f%11.5f%11.5f\r\n", static_cast<double>(v[0]),
                                static_cast<double>(v[1]), static_cast<double>(v[2]));
    out.write(line, w);
    ++count;
  }
  std::printf(" THERE WERE %10ld DATA POINTS PROCESSED\n\n\n", count);
  return 0;
}
