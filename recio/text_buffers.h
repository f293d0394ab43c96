// Scratch storage of the text engine's statements: the record being built or read and the
// characters of one value. A statement on a unit takes them from the run's state (each
// statement clears what it takes, and the buffers keep their capacity, so a record loop does
// not allocate); a statement on a character variable keeps its own for the call, so that it
// touches no state shared with anything else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace recio::detail {

// The characters of an output record being built: up to local_size of them in the object
// itself, longer records on the heap, whose room is kept for the next record.
class record_chars {
 public:
  record_chars() = default;
  record_chars(const record_chars&) = delete;
  record_chars& operator=(const record_chars&) = delete;

  std::size_t size() const { return size_; }
  char* data() { return data_; }
  std::string_view view() const { return {data_, size_}; }
  void clear() { size_ = 0; }

  // Room for n more characters at the end, and for `slack` bytes from there on that may be
  // written as scratch.
  char* extend_with_slack(std::size_t n, std::size_t slack) {
    if (slack > cap_ - size_) grow(slack);
    char* at = data_ + size_;
    size_ += n;
    return at;
  }

  // Room for n more characters at the end.
  char* extend(std::size_t n) {
    if (n > cap_ - size_) grow(n);
    char* at = data_ + size_;
    size_ += n;
    return at;
  }

 private:
  static constexpr std::size_t local_size = 256;
  char local_[local_size];
  std::unique_ptr<char[]> heap_;
  char* data_ = local_;
  std::size_t size_ = 0;
  std::size_t cap_ = local_size;

  void grow(std::size_t n) {
    std::size_t cap = cap_;
    while (cap - size_ < n) {
      if (cap > SIZE_MAX / 2) throw std::bad_alloc();
      cap *= 2;
    }
    std::unique_ptr<char[]> d(new char[cap]);
    if (size_ > 0) std::memcpy(d.get(), data_, size_);
    heap_ = std::move(d);
    data_ = heap_.get();
    cap_ = cap;
  }
};

// The scratch text of statements on units, one set for the run.
struct text_buffers {
  record_chars record;  // a formatted record being built
  std::string field;    // a value's characters
  std::string line;     // a record read
  std::string value;    // a list-directed value read
  std::string list;     // a list-directed record being built
};

}  // namespace recio::detail
