// The framing of unformatted records over any byte stream, reading and writing.
//
// The layout, in stream order: the file mark (one byte 0x4B); the records one after another;
// the end mark (one byte 0x82) where the next record would start. A record of n data bytes is
// one or more segments: a leading length byte L, the data, a trailing byte equal to L. L from 0
// to 128 is the record's last segment with L data bytes; L = 129 is a full segment of 128 bytes
// after which the record goes on. So n = 0 is the one segment 00 00, and a record whose length
// is a multiple of 128 ends with a full segment marked 128, never with an empty one.
//
// This unit is the only code that knows these bytes. It holds no state of its own: everything
// it works on is the caller's `stream`, so any number of threads can frame records on streams
// of their own. Failures of the stream itself (a read or write the system refused) are
// whatever the stream's refill() and flush() throw; failures of the framing are values.
//
// Two ways to use it:
// - Derive from `stream` when the caller already has a buffer over its file (as recio's
//   connections do): the framing reads and writes the buffer in place and calls refill() and
//   flush() only when it is used up.
// - Or implement `byte_source` / `byte_sink` (a plain read or write of some bytes, for example
//   over another library's file handle) and frame through `reader` / `writer`, which own a
//   buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <bit>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "recio/piece.h"

namespace recio::framing {

// The data bytes a segment holds at most.
inline constexpr std::size_t segment_max = 128;

// The bytes a record of n data bytes takes in a stream: n + 2 * ceil(n / 128), and 2 for n = 0.
constexpr std::size_t framed_size(std::size_t n) {
  return n == 0 ? 2 : n + 2 * ((n + segment_max - 1) / segment_max);
}

// The bytes around the records: the file mark in front, the end mark behind.
inline constexpr std::size_t file_mark_size = 1;
inline constexpr std::size_t end_mark_size = 1;

// A buffered byte stream, as the framing reads and writes it. Reading: the loaded bytes are
// data[0, fill) and the next one is data[pos]. Writing: data[0, pos) are the bytes not yet
// written out, with room up to cap. A stream is used in one direction at a time; the owner
// switches between them (emptying the buffer) as it sees fit.
class stream {
 public:
  unsigned char* data = nullptr;
  std::size_t cap = 0;
  std::size_t pos = 0;
  std::size_t fill = 0;

  // Reading: loads the stream's next bytes into data[0, fill) with pos = 0; false, with the
  // buffer empty, at the end of the stream. Throws when the stream cannot be read.
  virtual bool refill() = 0;
  // Writing: writes data[0, pos) out and sets pos = 0. Throws when they cannot be written.
  virtual void flush() = 0;

 protected:
  stream() = default;
  stream(const stream&) = default;
  stream& operator=(const stream&) = default;
  ~stream() = default;
};

// What a read met.
enum class read_status : std::uint8_t {
  ok,            // a record was read
  end,           // the end mark, or the end of the stream where a record (or the file mark) would start
  truncated,     // the stream (or an end mark) ended a record that had more segments to come
  bad_mark,      // the stream does not begin with the file mark
  bad_length,    // a byte above 130 where a segment should start
  bad_trail,     // a segment's trailing length byte differs from its leading one
  short_record,  // the record holds fewer bytes than the pieces ask for; it is consumed whole
};

// The outcome of a record read: what it met and the record's data bytes seen (the whole
// record's length when it was read to its end, so ok and short_record).
struct read_result {
  read_status what;
  std::size_t length;
};

// Reads the file mark: ok, end (an empty stream) or bad_mark.
read_status read_file_mark(stream& s);

// Reads the next record into the pieces in order; bytes beyond the pieces are skipped. After
// ok and short_record the stream stands at the next record; after a failure, where the failure
// stopped it, with the pieces holding what was moved into them before it.
read_result read_record(stream& s, std::span<const piece> pieces);

// Reads the next record whole, whatever its size, into `record` (resized to its length).
read_result read_record(stream& s, std::vector<unsigned char>& record);

// Walks the next record without moving its bytes anywhere, to its end or until at least
// `enough` data bytes were seen (length then `enough` or a little more). The stream is left
// after what was walked; a caller that wants the record read afterwards goes back itself.
read_result measure_record(stream& s, std::size_t enough);

// Writes the marks and records. `total` is the sum of the pieces' lengths; every leading length
// byte is then final when it is written, so a record's bytes go out once and in order.
void write_file_mark(stream& s);
void write_end_mark(stream& s);
void write_record(stream& s, std::span<const const_piece> pieces, std::size_t total);
void write_record(stream& s, std::span<const piece> pieces, std::size_t total);

namespace detail {

// Moves n bytes between a buffer and a piece. The pieces of station records are names and
// single values of a few bytes, and long records come in full segments: both are copied by
// fixed-size moves that need no call.
inline void copy_bytes(unsigned char* dst, const unsigned char* src, std::size_t n) {
  if (n == segment_max) {
    std::memcpy(dst, src, segment_max);
  } else if (n > 32) {
    std::memcpy(dst, src, n);
  } else if (n >= 16) {  // two overlapping 16-byte moves
    unsigned char a[16], b[16];
    std::memcpy(a, src, 16);
    std::memcpy(b, src + n - 16, 16);
    std::memcpy(dst, a, 16);
    std::memcpy(dst + n - 16, b, 16);
  } else if (n >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + n - 8, 8);
    std::memcpy(dst, &a, 8);
    std::memcpy(dst + n - 8, &b, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, src, 4);
    std::memcpy(&b, src + n - 4, 4);
    std::memcpy(dst, &a, 4);
    std::memcpy(dst + n - 4, &b, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
  }
}

// Files hold numbers little-endian: on a big-endian host the numbers of a typed piece are
// turned around in place, on a little-endian one nothing is done.
inline constexpr bool host_is_little = std::endian::native == std::endian::little;

inline void swap_numbers(unsigned char* p, std::size_t len, layout as) {
  const std::size_t n = unit_size(as);
  if (n == 1) return;
  for (std::size_t at = 0; at + n <= len; at += n)
    for (std::size_t i = 0; i < n / 2; ++i) std::swap(p[at + i], p[at + n - 1 - i]);
}

// Whether a list has pieces whose bytes a big-endian host must turn around.
template <class P>
bool any_numbers(std::span<const P> pieces) {
  for (const P& p : pieces)
    if (p.as != layout::bytes) return true;
  return false;
}

}  // namespace detail

// The common record of station files, read without leaving the caller: a record of one segment
// that lies wholly in the buffer, read into a list no longer than the record. False leaves the
// stream where it was for read_record (the pieces may hold a part of the record). The caller
// makes sure the stream is reading and past its file mark.
inline bool read_short_record(stream& s, std::span<const piece> pieces) {
  const unsigned char* seg = s.data + s.pos;
  const std::size_t in_buffer = s.fill - s.pos;
  if (in_buffer < 2) return false;
  const unsigned char lead = seg[0];
  if (lead > segment_max || in_buffer < std::size_t{lead} + 2u || seg[lead + 1] != lead) return false;
  const unsigned char* src = seg + 1;
  const unsigned char* const end = src + lead;
  for (const piece& p : pieces) {
    if (p.len > static_cast<std::size_t>(end - src)) return false;
    detail::copy_bytes(static_cast<unsigned char*>(p.data), src, p.len);
    if constexpr (!detail::host_is_little) detail::swap_numbers(static_cast<unsigned char*>(p.data), p.len, p.as);
    src += p.len;
  }
  s.pos += std::size_t{lead} + 2u;
  return true;
}

// The same for a write of a record of at most one segment that fits in the buffer. The pieces
// are counted as they are copied: the record is laid down only when they all fit and their sum
// is `total` (when it is not no_total); otherwise nothing is written and write_record decides.
// The caller makes sure the stream is writing and past its file mark. P is piece or const_piece.
template <class P>
inline bool write_short_record(stream& s, std::span<const P> pieces, std::size_t total) {
  if constexpr (!detail::host_is_little) {
    if (detail::any_numbers(pieces)) return false;  // write_record turns them around
  }
  if (s.cap - s.pos < 2) return false;
  unsigned char* const out = s.data + s.pos;
  const std::size_t room = s.cap - s.pos - 2 < segment_max ? s.cap - s.pos - 2 : segment_max;
  std::size_t n = 0;
  for (const P& p : pieces) {
    if (p.len > room - n) return false;
    detail::copy_bytes(out + 1 + n, static_cast<const unsigned char*>(p.data), p.len);
    n += p.len;
  }
  if (total != no_total && total != n) return false;
  out[0] = static_cast<unsigned char>(n);
  out[n + 1] = static_cast<unsigned char>(n);
  s.pos += n + 2;
  return true;
}

// A plain source of bytes: another library's file handle, a memory range.
class byte_source {
 public:
  virtual ~byte_source() = default;
  // Up to n bytes into p; 0 only at the end of the source. Throws when it cannot be read.
  virtual std::size_t read(unsigned char* p, std::size_t n) = 0;
};

// A plain sink of bytes.
class byte_sink {
 public:
  virtual ~byte_sink() = default;
  // All n bytes from p, or throws.
  virtual void write(const unsigned char* p, std::size_t n) = 0;
};

// Reads records from a byte_source through a buffer of its own. After a seek of the source,
// discard() forgets the bytes read ahead.
class reader final : public stream {
 public:
  explicit reader(byte_source& source, std::size_t buffer_size = 65536);
  bool refill() override;
  void flush() override;  // a reader does not write: throws std::logic_error
  void discard() { pos = fill = 0; }

 private:
  byte_source& source_;
  std::unique_ptr<unsigned char[]> buf_;
};

// Writes records to a byte_sink through a buffer of its own. finish() writes the buffer out;
// the destructor does not (a failure there would have nowhere to go).
class writer final : public stream {
 public:
  explicit writer(byte_sink& sink, std::size_t buffer_size = 65536);
  bool refill() override;  // a writer does not read: throws std::logic_error
  void flush() override;
  void finish() { flush(); }

 private:
  byte_sink& sink_;
  std::unique_ptr<unsigned char[]> buf_;
};

}  // namespace recio::framing
