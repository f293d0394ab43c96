// Record files written directly, for fixtures and benchmark inputs of any size: the segmented
// record layout (file mark 0x4B, length-byte framed segments of up to 128 bytes, end mark 0x82)
// written out from its rules, independently of recio's framing, as the tests' reference, and a
// buffered writer of files in it. The bytes are given as they go into the file.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace suitetest {

// The segments of a record of n data bytes, in order: each is f(at, take, mark), the `take`
// data bytes from `at` between two length bytes `mark`. 129 marks a full segment of 128 after
// which the record goes on, any other mark the last segment; a record of no bytes is one empty
// segment, and one of a multiple of 128 bytes ends with a full segment marked 128.
template <class F>
void for_each_segment(std::size_t n, F&& f) {
  std::size_t at = 0;
  do {
    const std::size_t left = n - at;
    const std::size_t take = left > 128 ? 128 : left;
    f(at, take, static_cast<unsigned char>(left > 128 ? 129 : take));
    at += take;
  } while (at < n);
}

// One record's data bytes in their segments, as a file holds them.
inline std::string framed_record(std::string_view data) {
  std::string s;
  for_each_segment(data.size(), [&](std::size_t at, std::size_t take, unsigned char mark) {
    s += static_cast<char>(mark);
    s.append(data.substr(at, take));
    s += static_cast<char>(mark);
  });
  return s;
}

// A whole file of the records in order; without the end mark when `end_mark` is false.
inline std::string framed_file(const std::vector<std::string>& records, bool end_mark = true) {
  std::string s(1, '\x4B');
  for (const auto& r : records) s += framed_record(r);
  if (end_mark) s += '\x82';
  return s;
}

// Bytes to a file through a 1 MiB buffer; a file that cannot be opened or written ends the
// program with status 1.
class out_file {
 public:
  explicit out_file(const std::string& path) : f_(std::fopen(path.c_str(), "wb")) {
    if (!f_) {
      std::perror(path.c_str());
      std::exit(1);
    }
    buf_.reserve(1 << 20);
  }
  ~out_file() {
    flush();
    std::fclose(f_);
  }
  out_file(const out_file&) = delete;
  out_file& operator=(const out_file&) = delete;

  void put(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    buf_.insert(buf_.end(), b, b + n);
    if (buf_.size() >= (1u << 20)) flush();
  }
  void put_byte(unsigned char c) { put(&c, 1); }
  void flush() {
    if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) {
      std::perror("write");
      std::exit(1);
    }
    buf_.clear();
  }

 private:
  std::FILE* f_;
  std::vector<unsigned char> buf_;
};

// A record file: the file mark on opening, the end mark on closing, each record in its
// segments (for_each_segment).
class record_writer {
 public:
  explicit record_writer(const std::string& path) : out_(path) { out_.put_byte(0x4B); }
  ~record_writer() { out_.put_byte(0x82); }
  record_writer(const record_writer&) = delete;
  record_writer& operator=(const record_writer&) = delete;

  void put_record(const void* data, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(data);
    for_each_segment(n, [&](std::size_t at, std::size_t take, unsigned char mark) {
      out_.put_byte(mark);
      out_.put(b + at, take);
      out_.put_byte(mark);
    });
  }

 private:
  out_file out_;
};

}  // namespace suitetest
