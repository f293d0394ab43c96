// VSILFILE handles as the byte sources and sinks of recio's record framing.
#include "gdal/record_file.h"

#include <algorithm>
#include <cstring>
#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif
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

// The framing's own count, in 64 bits on every host (a grid may be larger than memory).
std::uint64_t framed_size(std::uint64_t n) {
  return n == 0 ? fr::framed_size(0) : n + 2 * ((n + fr::segment_max - 1) / fr::segment_max);
}
static_assert(fr::framed_size(0) == 2 && fr::framed_size(128) == 130 && fr::framed_size(129) == 133);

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

namespace {

// The first into.size() bytes of a record from the bytes that begin it (its first length byte
// and the data wanted): the framing then meets the end of those bytes inside a longer record,
// which here is the expected outcome.
std::string decode_start(fr::reader& in, std::size_t shown, std::size_t wanted, std::span<std::byte> into) {
  in.discard();
  const recio::piece p{into.data(), into.size()};
  const fr::read_result got = fr::read_record(in, std::span<const recio::piece>(&p, 1));
  if (got.what == fr::read_status::truncated && got.length >= into.size()) return {};
  if (got.what == fr::read_status::ok) return {};
  if (got.what == fr::read_status::short_record) return "the record is shorter than its leading value";
  if (got.what == fr::read_status::truncated && shown < wanted) return "the file ends inside the record";
  return what_went_wrong(got.what);
}

}  // namespace

std::string read_record_start(VSILFILE* f, std::uint64_t offset, std::span<std::byte> into) {
  std::string error;
  read_record_starts(f, offset, 0, 1, into, [](std::uint64_t) {}, error);
  return error;
}

std::uint64_t read_record_starts(VSILFILE* f, std::uint64_t offset, std::uint64_t stride, std::uint64_t count,
                                 std::span<std::byte> into, const std::function<void(std::uint64_t)>& got,
                                 std::string& error) {
  const std::size_t want = fr::framed_size(into.size()) - 1;  // the first segment but its trailing byte
  unsigned char head[fr::segment_max + 1];
  memory_source src;
  fr::reader in(src, want);
#if defined(__unix__) || defined(__APPLE__)
  // A plain file is read with one positioned read per record, not a seek and a buffer load.
  const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(VSIFGetNativeFileDescriptorL(f)));
#else
  const int fd = 0;
#endif
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = offset + i * stride;
    std::size_t n = 0;
#if defined(__unix__) || defined(__APPLE__)
    if (fd > 0) {
      const ssize_t r = pread(fd, head, want, static_cast<off_t>(at));
      n = r > 0 ? static_cast<std::size_t>(r) : 0;
    } else
#endif
    {
      n = VSIFSeekL(f, at, SEEK_SET) == 0 ? VSIFReadL(head, 1, want, f) : 0;
    }
    src.set({head, n});
    error = decode_start(in, n, want, into);
    if (!error.empty()) return i;
    got(i);
  }
  return count;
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
