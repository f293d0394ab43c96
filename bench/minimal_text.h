// The pieces of the minimal programs: the least work that writes the same bytes as the suite's
// text jobs, with no error handling at all. Records of the segmented layout taken straight from a
// read buffer, lines cut at their line feed, fixed-column reals converted in place, and F fields
// of 32-bit values built from one scaled integer, the whole line in one output buffer. They are
// the floor that the programs are measured against; they trust their input completely.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace minimal {

// A whole input file read in 1 MiB blocks, handed out as bytes.
class reader {
 public:
  explicit reader(const char* path) : fd_(open(path, O_RDONLY)), buf_(1 << 20) {}
  ~reader() { close(fd_); }
  reader(const reader&) = delete;
  reader& operator=(const reader&) = delete;

  // The next n bytes, contiguous; fewer when the file ends. The pointer stays valid until the
  // next call.
  const char* take(std::size_t n, std::size_t& got) {
    if (fill_ - pos_ < n) refill(n);
    got = fill_ - pos_ < n ? fill_ - pos_ : n;
    const char* p = buf_.data() + pos_;
    pos_ += got;
    return p;
  }

  // The next line without its line feed (and a carriage return before it); false at the end.
  bool line(const char*& p, std::size_t& n) {
    for (;;) {
      const char* s = buf_.data() + pos_;
      const void* lf = std::memchr(s, '\n', fill_ - pos_);
      if (lf) {
        n = static_cast<std::size_t>(static_cast<const char*>(lf) - s);
        p = s;
        pos_ += n + 1;
        if (n > 0 && s[n - 1] == '\r') --n;
        return true;
      }
      if (eof_) {
        if (fill_ == pos_) return false;
        p = s;
        n = fill_ - pos_;
        pos_ = fill_;
        return true;
      }
      refill(fill_ - pos_ + 1);
    }
  }

 private:
  int fd_;
  std::vector<char> buf_;
  std::size_t pos_ = 0;
  std::size_t fill_ = 0;
  bool eof_ = false;

  void refill(std::size_t want) {
    std::memmove(buf_.data(), buf_.data() + pos_, fill_ - pos_);
    fill_ -= pos_;
    pos_ = 0;
    if (buf_.size() < want) buf_.resize(want);
    while (!eof_ && fill_ < buf_.size()) {
      const ssize_t r = read(fd_, buf_.data() + fill_, buf_.size() - fill_);
      if (r <= 0) {
        eof_ = true;
        break;
      }
      fill_ += static_cast<std::size_t>(r);
      if (fill_ >= want) break;
    }
  }
};

// The records of a segmented file: the file mark, then each record's segments.
class records {
 public:
  explicit records(const char* path) : in_(path) {
    std::size_t got = 0;
    in_.take(1, got);
  }

  // The next record's bytes (joined when it has several segments); false at the end mark.
  bool next(const char*& p, std::size_t& n) {
    std::size_t got = 0;
    const char* m = in_.take(1, got);
    if (got == 0 || static_cast<unsigned char>(*m) == 0x82) return false;
    unsigned len = static_cast<unsigned char>(*m);
    if (len != 129) {
      const char* d = in_.take(len + 1, got);
      p = d;
      n = len;
      return true;
    }
    joined_.clear();
    for (;;) {
      const std::size_t k = len == 129 ? 128 : len;
      const char* d = in_.take(k + 1, got);
      joined_.insert(joined_.end(), d, d + k);
      if (len != 129) break;
      m = in_.take(1, got);
      len = static_cast<unsigned char>(*m);
    }
    p = joined_.data();
    n = joined_.size();
    return true;
  }

 private:
  reader in_;
  std::vector<char> joined_;
};

// Output through one 1 MiB buffer; put() hands out room for up to 4 KiB of a line.
class writer {
 public:
  explicit writer(const char* path) : fd_(open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644)), buf_(1 << 20) {}
  ~writer() {
    flush();
    close(fd_);
  }
  writer(const writer&) = delete;
  writer& operator=(const writer&) = delete;

  char* room() {
    if (buf_.size() - pos_ < 4096) flush();
    return buf_.data() + pos_;
  }
  void done(char* end) { pos_ = static_cast<std::size_t>(end - buf_.data()); }

 private:
  int fd_;
  std::vector<char> buf_;
  std::size_t pos_ = 0;

  void flush() {
    std::size_t at = 0;
    while (at < pos_) {
      const ssize_t r = write(fd_, buf_.data() + at, pos_ - at);
      if (r <= 0) break;
      at += static_cast<std::size_t>(r);
    }
    pos_ = 0;
  }
};

inline constexpr double tens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
inline constexpr std::uint64_t itens[] = {1ull,         10ull,         100ull,         1000ull,
                                          10000ull,     100000ull,     1000000ull,     10000000ull,
                                          100000000ull, 1000000000ull, 10000000000ull, 100000000000ull,
                                          1000000000000ull};

// An Fw.d field (d at most 9) of a finite 32-bit value at o: w characters, right-justified.
// The value times 10^d is exact in double, so it is rounded half away from zero in one step; a
// value with more than 7 digits is rounded at its 7th digit and the rest print as zeros.
inline char* put_f(char* o, float value, int w, int d) {
  const double a = std::fabs(static_cast<double>(value));
  bool neg = std::signbit(value) && value != 0;
  const double scaled = a * tens[d];
  std::uint64_t n;  // the digits of the field, the last d after the point
  if (scaled >= 1) {
    int t = 1;
    while (t < 13 && scaled >= tens[t]) ++t;
    if (t <= 7) {
      n = static_cast<std::uint64_t>(scaled + 0.5);
    } else {
      const int drop = t - 7;  // digits that print as zeros
      std::uint64_t kept;
      if (drop <= d)
        kept = static_cast<std::uint64_t>(a * tens[d - drop] + 0.5);
      else
        kept = (static_cast<std::uint64_t>(a) + 5 * itens[drop - d - 1]) / itens[drop - d];
      n = kept * itens[drop];
    }
  } else {
    n = scaled * 10 >= 1 && scaled >= 0.5 ? 1 : 0;
    if (scaled * 10 < 1) neg = false;  // too small to show
  }
  char digits[24];
  char* e = digits + sizeof digits;
  char* s = e;
  for (int j = 0; j < d; ++j) {
    *--s = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  *--s = '.';
  if (n == 0 && d == 0) *--s = '0';
  while (n != 0) {
    *--s = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  if (neg) *--s = '-';
  const int len = static_cast<int>(e - s);
  if (len > w) {
    std::memset(o, '*', static_cast<std::size_t>(w));
    return o + w;
  }
  std::memset(o, ' ', static_cast<std::size_t>(w - len));
  std::memcpy(o + (w - len), s, static_cast<std::size_t>(len));
  return o + w;
}

// A plain real field ("  -12.3456": blanks, sign, digits with a point) as a 32-bit value: the
// digits over a power of ten, both exact, in one correctly rounded division.
inline float get_f(const char* p, std::size_t w) {
  const char* end = p + w;
  while (p != end && *p == ' ') ++p;
  while (end != p && end[-1] == ' ') --end;
  bool neg = false;
  if (p != end && (*p == '-' || *p == '+')) neg = *p++ == '-';
  std::uint32_t v = 0;
  int frac = -1;
  for (const char* q = p; q != end; ++q) {
    if (*q == '.')
      frac = 0;
    else {
      v = v * 10 + static_cast<std::uint32_t>(*q - '0');
      if (frac >= 0) ++frac;
    }
  }
  if (v >= (1u << 24) || frac < 0) {
    float f = 0;
    std::from_chars(p, end, f);
    return neg ? -f : f;
  }
  const float f = static_cast<float>(v) / static_cast<float>(tens[frac]);
  return neg ? -f : f;
}

}  // namespace minimal
