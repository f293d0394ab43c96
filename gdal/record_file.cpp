// VSILFILE handles as the byte sources and sinks of recio's record framing.
#include "gdal/record_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "recio/framing.h"

namespace suitegdal {
namespace {

namespace fr = recio::framing;

// Bytes of a file from a position on, at most `left` of them.
class vsi_source final : public fr::byte_source {
 public:
  vsi_source(VSILFILE* f, std::uint64_t left) : f_(f), left_(left) {}
  std::size_t read(unsigned char* p, std::size_t n) override {
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, left_));
    if (n == 0) return 0;
    const std::size_t got = VSIFReadL(p, 1, n, f_);
    left_ -= got;
    return got;
  }

 private:
  VSILFILE* f_;
  std::uint64_t left_;
};

// Bytes of memory, given whole or one record start at a time.
class memory_source final : public fr::byte_source {
 public:
  memory_source() = default;
  explicit memory_source(std::span<const unsigned char> bytes) : bytes_(bytes) {}
  void set(std::span<const unsigned char> bytes) { bytes_ = bytes; }
  std::size_t read(unsigned char* p, std::size_t n) override {
    n = std::min(n, bytes_.size());
    if (n != 0) std::memcpy(p, bytes_.data(), n);
    bytes_ = bytes_.subspan(n);
    return n;
  }

 private:
  std::span<const unsigned char> bytes_;
};

// The buffer of a reader that reads `span` bytes: no more than that, so that a row read at its
// offset reads only its own bytes.
std::size_t buffer_for(std::uint64_t span) {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(span, 1, 65536));
}

const char* what_went_wrong(fr::read_status s) {
  switch (s) {
    case fr::read_status::end: return "an end mark or the end of the file where a record should start";
    case fr::read_status::truncated: return "the file ends inside the record";
    case fr::read_status::bad_mark: return "the file does not begin with the file mark";
    case fr::read_status::bad_length: return "a damaged length byte where a segment should start";
    case fr::read_status::bad_trail: return "a segment's trailing length byte differs from its leading one";
    case fr::read_status::ok:
    case fr::read_status::short_record: break;
  }
  return "";
}

record_glance glance_record(fr::stream& s, std::vector<unsigned char>& rec) {
  const fr::read_result r = fr::read_record(s, rec);
  return {r.length, r.what == fr::read_status::ok, r.what == fr::read_status::truncated, r.what == fr::read_status::end};
}

struct write_failed {};

}  // namespace

file_glance glance(std::span<const unsigned char> head) {
  memory_source src(head);
  fr::reader in(src, buffer_for(head.size()));
  file_glance g;
  if (fr::read_file_mark(in) != fr::read_status::ok) return g;
  g.marked = true;
  g.first = glance_record(in, g.first_bytes);
  std::vector<unsigned char> next;
  if (g.first.whole) g.second = glance_record(in, next);
  return g;
}

record_read read_record_at(VSILFILE* f, std::uint64_t offset, std::uint64_t span, std::span<std::byte> into) {
  record_read r;
  if (VSIFSeekL(f, offset, SEEK_SET) != 0) {
    r.error = "cannot move to the record";
    return r;
  }
  vsi_source src(f, span);
  fr::reader in(src, buffer_for(span));
  const recio::piece p{into.data(), into.size()};
  const fr::read_result got = fr::read_record(in, std::span<const recio::piece>(&p, 1));
  r.length = got.length;
  r.error = what_went_wrong(got.what);
  return r;
}

// ---- Records of one length ----

namespace {

// A gap between two wanted parts of the file that is read through rather than cut: one read
// of a few kilobytes costs less than two.
constexpr std::uint64_t read_through = 4096;
// The most bytes one read of many records holds in memory at once.
constexpr std::uint64_t most_at_once = std::uint64_t{8} << 20;
// The file bytes of a segment that the record goes on after: its length bytes and 128 data bytes.
constexpr std::uint64_t full_segment = fr::framed_size(fr::segment_max);

}  // namespace

struct fixed_records::memory {
  memory_source source;
  fr::reader in{source};
};

// The segments of a record that a read of data bytes [from, to) takes, as parts of the record:
// the first segment, the segments that hold the bytes, the last segment (the first and the last
// only where they are not among the others).
struct fixed_records::segments_of {
  struct part {
    std::uint64_t at, size;
  };
  part parts[3];
  int count = 0;
  int wanted = 0;  // the index of the part that holds the bytes
  std::uint64_t first_segment = 0;
  bool reaches_end = false;

  segments_of(std::uint64_t segments, std::uint64_t framed, std::uint64_t from, std::uint64_t to) {
    const std::uint64_t s0 = from / fr::segment_max, s1 = (to - 1) / fr::segment_max;
    first_segment = s0;
    reaches_end = s1 + 1 == segments;
    if (s0 > 0) parts[count++] = {0, full_segment};
    wanted = count;
    const std::uint64_t end = reaches_end ? framed : (s1 + 1) * full_segment;
    parts[count++] = {s0 * full_segment, end - s0 * full_segment};
    if (!reaches_end) parts[count++] = {(segments - 1) * full_segment, framed - (segments - 1) * full_segment};
  }
};

fixed_records::fixed_records(std::uint64_t first, std::uint64_t length)
    : first_(first),
      length_(length),
      segments_(length == 0 ? 1 : (length + fr::segment_max - 1) / fr::segment_max),
      framed_(framed_size(length)),
      skipped_(fr::segment_max),
      memory_(std::make_unique<memory>()) {}

fixed_records::~fixed_records() = default;

// One part of a record through the framing: it must end as `status` says after `length` data
// bytes; `want` bytes after the first `skip` go to `into`.
std::string fixed_records::check(const unsigned char* p, std::size_t n, std::uint64_t skip, std::byte* into,
                                 std::size_t want, fr::read_status status, std::uint64_t length) {
  memory_->source.set({p, n});
  memory_->in.discard();
  const recio::piece pieces[2] = {{skipped_.data(), static_cast<std::size_t>(skip)}, {into, want}};
  const fr::read_result got = fr::read_record(memory_->in, pieces);
  if (got.what == status && got.length == length) return {};
  const char* what = what_went_wrong(got.what);
  if (*what != '\0' && got.what != fr::read_status::truncated) return what;
  return "the record is not as long as the header's rows (rows of unequal length)";
}

std::string fixed_records::read(VSILFILE* f, std::uint64_t index, std::uint64_t count, std::uint64_t from,
                                std::uint64_t to, std::byte* into, std::uint64_t& where) {
  const segments_of seg(segments_, framed_, from, to);
  const std::uint64_t skip = from - seg.first_segment * fr::segment_max;
  const std::uint64_t wanted_length =
      seg.reaches_end ? length_ - seg.first_segment * fr::segment_max
                      : (seg.parts[seg.wanted].size / full_segment) * fr::segment_max;
  const std::uint64_t last_length = length_ - (segments_ - 1) * fr::segment_max;
  const std::uint64_t last_framed = framed_size(last_length);
  std::vector<void*> at;
  std::vector<vsi_l_offset> offsets;
  std::vector<std::size_t> sizes;
  for (std::uint64_t done = 0; done < count;) {
    // The parts of as many records as one read holds, near ones joined.
    spans_.clear();
    places_.clear();
    std::uint64_t total = 0, n = 0;
    for (; done + n < count && (n == 0 || total < most_at_once); ++n) {
      const std::uint64_t record = first_ + (index + done + n) * framed_;
      if (index > 0 && done + n == 0) {
        // The first record of a read starts where the record before it ends: that record's last
        // segment ends right there. A record of another length earlier in the file shifts the
        // records after it, and one of them may still frame as a whole record at the shifted
        // place (its own later segments); the end of the one before it cannot.
        places_.push_back(0);
        spans_.push_back({record - last_framed, last_framed, 0});
        total = last_framed;
      }
      for (int k = 0; k < seg.count; ++k) {
        const std::uint64_t o = record + seg.parts[k].at, size = seg.parts[k].size;
        if (!spans_.empty() && o - (spans_.back().offset + spans_.back().size) <= read_through) {
          span_at& s = spans_.back();
          places_.push_back(s.at + static_cast<std::size_t>(o - s.offset));
          total += o + size - (s.offset + s.size);
          s.size = o + size - s.offset;
        } else {
          places_.push_back(static_cast<std::size_t>(total));
          spans_.push_back({o, size, static_cast<std::size_t>(total)});
          total += size;
        }
      }
    }
    buffer_.resize(static_cast<std::size_t>(total));
    at.clear();
    offsets.clear();
    sizes.clear();
    for (const span_at& s : spans_) {
      at.push_back(buffer_.data() + s.at);
      offsets.push_back(s.offset);
      sizes.push_back(static_cast<std::size_t>(s.size));
    }
    if (VSIFReadMultiRangeL(static_cast<int>(spans_.size()), at.data(), offsets.data(), sizes.data(), f) != 0) {
      where = index + done;
      return "the file cannot be read there, or ends inside the record";
    }
    const std::size_t before = index > 0 && done == 0 ? 1 : 0;
    if (before != 0) {
      const std::string e = check(buffer_.data(), static_cast<std::size_t>(last_framed), 0, nullptr, 0,
                                  fr::read_status::ok, last_length);
      if (!e.empty()) {
        where = index - 1;
        return e;
      }
    }
    for (std::uint64_t r = 0; r < n; ++r) {
      for (int k = 0; k < seg.count; ++k) {
        const unsigned char* p =
            buffer_.data() + places_[before + static_cast<std::size_t>(r * static_cast<std::uint64_t>(seg.count)) +
                                     static_cast<std::size_t>(k)];
        const auto size = static_cast<std::size_t>(seg.parts[k].size);
        std::string e;
        if (k == seg.wanted)
          e = check(p, size, skip, into + (done + r) * (to - from), static_cast<std::size_t>(to - from),
                    seg.reaches_end ? fr::read_status::ok : fr::read_status::truncated, wanted_length);
        else if (k < seg.wanted)
          e = check(p, size, 0, nullptr, 0, fr::read_status::truncated, fr::segment_max);
        else
          e = check(p, size, 0, nullptr, 0, fr::read_status::ok, last_length);
        if (!e.empty()) {
          where = index + done + r;
          return e;
        }
      }
    }
    done += n;
  }
  return {};
}

bool end_mark_at(VSILFILE* f, std::uint64_t offset, std::uint64_t size) {
  if (size != offset + fr::end_mark_size || VSIFSeekL(f, offset, SEEK_SET) != 0) return false;
  vsi_source src(f, fr::end_mark_size);
  fr::reader in(src, fr::end_mark_size);
  std::vector<unsigned char> rec;
  // One byte that reads as the end of the records, where the file still had that byte to give.
  return fr::read_record(in, rec).what == fr::read_status::end && in.fill == fr::end_mark_size;
}

namespace {

// Bytes into a file at its position; a short write throws, for the framing to pass on.
class vsi_sink final : public fr::byte_sink {
 public:
  explicit vsi_sink(VSILFILE* f) : f_(f) {}
  void write(const unsigned char* p, std::size_t n) override {
    if (VSIFWriteL(p, 1, n, f_) != n) throw write_failed{};
  }

 private:
  VSILFILE* f_;
};

}  // namespace

std::string write_record_at(VSILFILE* f, std::uint64_t offset, std::span<const std::byte> record) {
  if (VSIFSeekL(f, offset, SEEK_SET) != 0) return "cannot move to the record";
  vsi_sink out(f);
  fr::writer w(out, buffer_for(framed_size(record.size())));
  try {
    const recio::piece p{const_cast<std::byte*>(record.data()), record.size()};
    fr::write_record(w, std::span<const recio::piece>(&p, 1), record.size());
    w.finish();
  } catch (const write_failed&) {
    return "writing failed";
  }
  return {};
}

record_writer::record_writer(VSILFILE* f)
    : sink_(std::make_unique<vsi_sink>(f)), out_(std::make_unique<fr::writer>(*sink_)) {}

record_writer::~record_writer() = default;

void record_writer::put(std::span<const std::byte> record) {
  if (failed_) return;
  try {
    if (!started_) fr::write_file_mark(*out_);
    started_ = true;
    const recio::piece p{const_cast<std::byte*>(record.data()), record.size()};
    fr::write_record(*out_, std::span<const recio::piece>(&p, 1), record.size());
  } catch (const write_failed&) {
    failed_ = true;
  }
}

bool record_writer::finish() {
  if (failed_) return false;
  try {
    if (!started_) fr::write_file_mark(*out_);
    started_ = true;
    fr::write_end_mark(*out_);
    out_->finish();
  } catch (const write_failed&) {
    failed_ = true;
  }
  return !failed_;
}

}  // namespace suitegdal
