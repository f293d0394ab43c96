// The plain way to list a post file, for timing against postconv: std::ifstream and
// std::ofstream, the record segments taken apart by hand, the value count taken from the first
// record's whole words (at most 24, less the 2 of the name), each line made with snprintf.
// Usage: baseline_post <post file> <text file>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

// The next record into `record`; false at the end mark or the end of the file.
bool next_record(std::ifstream& in, std::vector<char>& record) {
  record.clear();
  int len = in.get();
  if (len == EOF || len == 0x82) return false;
  char seg[130];
  for (;;) {
    const int n = len == 129 ? 128 : len;
    in.read(seg, n + 1);
    if (in.gcount() != n + 1 || static_cast<unsigned char>(seg[n]) != len) {
      std::fprintf(stderr, "baseline_post: damaged record\n");
      std::exit(1);
    }
    record.insert(record.end(), seg, seg + n);
    if (len != 129) return true;
    len = in.get();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: baseline_post <post file> <text file>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  if (!in || !out || in.get() != 0x4B) {
    std::fprintf(stderr, "baseline_post: cannot read the post file\n");
    return 1;
  }
  std::vector<char> record;
  long k = -1;
  long count = 0;
  char line[512];
  while (next_record(in, record)) {
    if (k < 0) k = std::min<long>(static_cast<long>(record.size() / 4), 24) - 2;
    if (k < 1 || record.size() < static_cast<std::size_t>(8 + 4 * k)) {
      std::fprintf(stderr, "baseline_post: short record\n");
      return 1;
    }
    int w = std::snprintf(line, sizeof line, "%.8s", record.data());
    for (long i = 0; i < k; ++i) {
      float v;
      std::memcpy(&v, record.data() + 8 + 4 * i, 4);
      w += std::snprintf(line + w, sizeof line - static_cast<std::size_t>(w), "%8.2f", static_cast<double>(v));
    }
    line[w++] = '\r';
    line[w++] = '\n';
    out.write(line, w);
    ++count;
  }
  std::printf(" %11ld records converted\n", count);
  return 0;
}
