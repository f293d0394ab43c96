// Record files written directly, for fixtures and benchmark inputs of any size: a buffered
// writer of bytes and, on it, the segmented record layout (file mark 0x4B, length-byte framed
// segments of up to 128 bytes, end mark 0x82). The bytes are given as they go into the file.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace suitetest {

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
// segments (129 marks a full segment that continues).
class record_writer {
 public:
  explicit record_writer(const std::string& path) : out_(path) { out_.put_byte(0x4B); }
  ~record_writer() { out_.put_byte(0x82); }
  record_writer(const record_writer&) = delete;
  record_writer& operator=(const record_writer&) = delete;

  void put_record(const void* data, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(data);
    std::size_t at = 0;
    do {
      const std::size_t left = n - at;
      const std::size_t take = left > 128 ? 128 : left;
      const auto mark = static_cast<unsigned char>(left > 128 ? 129 : take);
      out_.put_byte(mark);
      out_.put(b + at, take);
      out_.put_byte(mark);
      at += take;
    } while (at < n);
  }

 private:
  out_file out_;
};

}  // namespace suitetest
