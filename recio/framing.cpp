// The framing of unformatted records: the marks, the segments of a record, and the moves of
// record bytes between a stream's buffer and the caller's pieces.
#include "recio/framing.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace recio::framing {
namespace {

constexpr unsigned char file_mark = 0x4B;
constexpr unsigned char end_mark = 0x82;
constexpr unsigned char continued = 129;  // a full segment of 128 bytes; the record goes on

using detail::copy_bytes;

bool get_byte(stream& s, unsigned char& b) {
  if (s.pos == s.fill && !s.refill()) return false;
  b = s.data[s.pos++];
  return true;
}

void put_byte(stream& s, unsigned char b) {
  if (s.pos == s.cap) s.flush();
  s.data[s.pos++] = b;
}

// The place in a record's list of pieces that the next record byte goes to or comes from. P is
// piece (reading and writing) or const_piece (writing).
template <class P>
class piece_cursor {
 public:
  explicit piece_cursor(std::span<const P> pieces) : at_(pieces.data()), end_(pieces.data() + pieces.size()) {
    skip_empty();
  }

  bool done() const { return at_ == end_; }

  // The current piece's next byte and how many bytes it still takes (0 when the list is done).
  unsigned char* room(std::size_t& left) const {
    if (at_ == end_) {
      left = 0;
      return nullptr;
    }
    left = at_->len - off_;
    return static_cast<unsigned char*>(at_->data) + off_;
  }
  // After k bytes were put into the current piece directly (k no more than its room).
  void moved(std::size_t k) { step(k); }

  // Record bytes into the pieces in order; what goes beyond the list is dropped.
  void scatter(const unsigned char* src, std::size_t n) {
    while (n != 0 && at_ != end_) {
      const std::size_t k = std::min(n, at_->len - off_);
      copy_bytes(static_cast<unsigned char*>(at_->data) + off_, src, k);
      step(k);
      src += k;
      n -= k;
    }
  }

  // The next n bytes of the pieces (the caller never asks beyond their sum).
  void gather(unsigned char* dst, std::size_t n) {
    while (n != 0 && at_ != end_) {
      const std::size_t k = std::min(n, at_->len - off_);
      copy_bytes(dst, static_cast<const unsigned char*>(at_->data) + off_, k);
      step(k);
      dst += k;
      n -= k;
    }
  }

 private:
  void step(std::size_t k) {
    off_ += k;
    if (off_ == at_->len) {
      ++at_;
      off_ = 0;
      skip_empty();
    }
  }
  void skip_empty() {
    while (at_ != end_ && at_->len == 0) ++at_;
  }

  const P* at_;
  const P* end_;
  std::size_t off_ = 0;  // bytes of *at_ already moved
};

// A run of full segments that lies in the buffer, copied into one long piece (the rows of a
// grid): whole segments one after the other, each framed by two bytes of 129. The bytes moved;
// 0 when the run does not start here.
std::size_t take_full_run(stream& s, piece_cursor<piece>& to) {
  const unsigned char* const seg = s.data + s.pos;
  const std::size_t in_buffer = s.fill - s.pos;
  if (in_buffer < segment_max + 2 || seg[0] != continued) return 0;
  std::size_t left = 0;
  unsigned char* dst = to.room(left);
  const unsigned char* run = seg;
  const unsigned char* const last = seg + (in_buffer - (segment_max + 2));
  std::size_t got = 0;
  while (left - got >= segment_max && run <= last && run[0] == continued && run[segment_max + 1] == continued) {
    std::memcpy(dst + got, run + 1, segment_max);
    got += segment_max;
    run += segment_max + 2;
  }
  if (got != 0) {
    to.moved(got);
    s.pos += static_cast<std::size_t>(run - seg);
  }
  return got;
}

// One segment walked through refills, each run of its data bytes handed to take(p, n): a
// segment that runs past the buffer's load, or an end mark or a foreign byte where a segment
// should start. `length` counts the data bytes walked; `more` tells whether the record goes on
// (a full segment marked 129). `first`: the segment would start a record.
template <class Take>
read_status walk_segment(stream& s, bool first, std::size_t& length, bool& more, Take take) {
  unsigned char lead;
  if (!get_byte(s, lead) || lead == end_mark) return first ? read_status::end : read_status::truncated;
  if (lead > end_mark) return read_status::bad_length;
  for (std::size_t left = lead == continued ? segment_max : lead; left != 0;) {
    if (s.pos == s.fill && !s.refill()) return read_status::truncated;
    const std::size_t n = std::min(left, s.fill - s.pos);
    take(s.data + s.pos, n);
    s.pos += n;
    left -= n;
    length += n;
  }
  unsigned char trail;
  if (!get_byte(s, trail)) return read_status::truncated;
  if (trail != lead) return read_status::bad_trail;
  more = lead == continued;
  return read_status::ok;
}

// A whole record walked segment by segment, until its last segment or until at least `enough`
// data bytes were walked.
template <class Take>
read_result walk_record(stream& s, std::size_t enough, Take take) {
  std::size_t length = 0;
  for (bool first = true;; first = false) {
    bool more = false;
    const read_status r = walk_segment(s, first, length, more, take);
    if (r != read_status::ok || !more || length >= enough) return {r, length};
  }
}

// The numbers of typed pieces that a read filled, turned to the host's order.
[[maybe_unused]] void numbers_to_host(std::span<const piece> pieces, std::size_t moved) {
  for (const piece& p : pieces) {
    const std::size_t n = std::min(moved, p.len);
    detail::swap_numbers(static_cast<unsigned char*>(p.data), n, p.as);
    moved -= n;
  }
}

read_result read_raw_record(stream& s, std::span<const piece> pieces) {
  piece_cursor<piece> to(pieces);
  std::size_t length = 0;
  for (bool first = true;; first = false) {
    // A whole segment in the buffer, both length bytes included: its data is moved and its
    // trailing byte checked in one step. This is the path of nearly every segment.
    if (const std::size_t got = take_full_run(s, to); got != 0) {
      length += got;
      continue;
    }
    const unsigned char* seg = s.data + s.pos;
    const std::size_t in_buffer = s.fill - s.pos;
    if (in_buffer != 0 && seg[0] <= continued) {
      const unsigned char lead = seg[0];
      const std::size_t n = lead == continued ? segment_max : lead;
      if (in_buffer >= n + 2) {
        to.scatter(seg + 1, n);
        s.pos += n + 2;
        length += n;
        if (seg[n + 1] != lead) return {read_status::bad_trail, length};
        if (lead == continued) continue;
        break;
      }
    }
    bool more = false;
    const read_status r =
        walk_segment(s, first, length, more, [&to](const unsigned char* p, std::size_t n) { to.scatter(p, n); });
    if (r != read_status::ok) return {r, length};
    if (!more) break;
  }
  return {to.done() ? read_status::ok : read_status::short_record, length};
}

template <class P>
void write_raw_record(stream& s, std::span<const P> pieces, std::size_t total) {
  piece_cursor<P> from(pieces);
  const std::size_t segments = total == 0 ? 1 : (total + segment_max - 1) / segment_max;
  std::size_t remaining = total;
  if (s.cap - s.pos >= total + 2 * segments) {
    // The whole record fits in the buffer: its segments are laid down in place.
    unsigned char* out = s.data + s.pos;
    s.pos += total + 2 * segments;
    for (; remaining > segment_max; remaining -= segment_max, out += segment_max + 2) {
      out[0] = continued;
      from.gather(out + 1, segment_max);
      out[segment_max + 1] = continued;
    }
    const auto count = static_cast<unsigned char>(remaining);
    out[0] = count;
    from.gather(out + 1, remaining);
    out[remaining + 1] = count;
    return;
  }
  for (;;) {
    const bool last = remaining <= segment_max;
    const std::size_t n = last ? remaining : segment_max;
    const auto lead = last ? static_cast<unsigned char>(n) : continued;
    put_byte(s, lead);
    for (std::size_t left = n; left != 0;) {
      if (s.pos == s.cap) s.flush();
      const std::size_t k = std::min(left, s.cap - s.pos);
      from.gather(s.data + s.pos, k);
      s.pos += k;
      left -= k;
    }
    put_byte(s, lead);
    if (last) return;
    remaining -= segment_max;
  }
}

// A record of typed pieces on a big-endian host: the record's bytes are laid out little-endian
// in a copy first.
template <class P>
void write_any_record(stream& s, std::span<const P> pieces, std::size_t total) {
  if constexpr (!detail::host_is_little) {
    if (detail::any_numbers(pieces)) {
      std::vector<unsigned char> bytes(total);
      std::size_t at = 0;
      for (const P& p : pieces) {
        if (p.len != 0) std::memcpy(bytes.data() + at, p.data, p.len);
        detail::swap_numbers(bytes.data() + at, p.len, p.as);
        at += p.len;
      }
      const const_piece whole(bytes.data(), bytes.size());
      write_raw_record(s, std::span<const const_piece>(&whole, 1), total);
      return;
    }
  }
  write_raw_record(s, pieces, total);
}

}  // namespace

read_status read_file_mark(stream& s) {
  unsigned char b;
  if (!get_byte(s, b)) return read_status::end;
  return b == file_mark ? read_status::ok : read_status::bad_mark;
}

read_result read_record(stream& s, std::span<const piece> pieces) {
  const read_result r = read_raw_record(s, pieces);
  if constexpr (!detail::host_is_little) numbers_to_host(pieces, r.length);
  return r;
}

read_result read_record(stream& s, std::vector<unsigned char>& record) {
  record.clear();
  return walk_record(s, SIZE_MAX,
                     [&record](const unsigned char* p, std::size_t n) { record.insert(record.end(), p, p + n); });
}

read_result measure_record(stream& s, std::size_t enough) {
  return walk_record(s, enough, [](const unsigned char*, std::size_t) {});
}

void write_file_mark(stream& s) { put_byte(s, file_mark); }

void write_end_mark(stream& s) { put_byte(s, end_mark); }

void write_record(stream& s, std::span<const const_piece> pieces, std::size_t total) {
  write_any_record(s, pieces, total);
}

void write_record(stream& s, std::span<const piece> pieces, std::size_t total) { write_any_record(s, pieces, total); }

reader::reader(byte_source& source, std::size_t buffer_size)
    : source_(source), buf_(std::make_unique_for_overwrite<unsigned char[]>(buffer_size == 0 ? 1 : buffer_size)) {
  data = buf_.get();
  cap = buffer_size == 0 ? 1 : buffer_size;
}

bool reader::refill() {
  pos = 0;
  fill = source_.read(data, cap);
  return fill != 0;
}

void reader::flush() { throw std::logic_error("framing::reader does not write"); }

writer::writer(byte_sink& sink, std::size_t buffer_size)
    : sink_(sink), buf_(std::make_unique_for_overwrite<unsigned char[]>(buffer_size == 0 ? 1 : buffer_size)) {
  data = buf_.get();
  cap = buffer_size == 0 ? 1 : buffer_size;
}

bool writer::refill() { throw std::logic_error("framing::writer does not read"); }

void writer::flush() {
  const std::size_t n = pos;
  pos = 0;
  if (n != 0) sink_.write(data, n);
}

}  // namespace recio::framing
