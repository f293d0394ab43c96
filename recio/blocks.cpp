// Blocks of whole records: cutting them from a connection's file, converting them on the
// workers, writing their bytes in order, and handing the rest back to the one-thread loop.
#include "recio/blocks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "recio/connections.h"
#include "recio/errors.h"
#include "recio/input.h"
#include "recio/output.h"
#include "recio/parallel.h"
#include "recio/run_state.h"

namespace recio::blocks {
namespace {

constexpr std::size_t default_block_size = std::size_t{256} << 10;

// A framed record longer than this is left to the one-thread loop, which reads it in pieces
// without holding it whole.
constexpr std::size_t max_block_record = std::size_t{16} << 20;

// The blocks in flight beyond one per thread: the next block is cut while the workers convert.
constexpr std::size_t spare_slots = 2;

// Thrown inside a worker for a record it does not take: the block stops in front of it.
struct not_clean {};

detail::connection* connection_of(unit u) { return detail::run().connections.find(u); }

bool plain_file(const detail::connection* c) {
  return c != nullptr && c->dev == detail::device::none && c->sys.is_open() && c->sys.seekable() && !c->at_end;
}

// The offset after the last whole line of p[0, n), 0 when there is none. A carriage return at
// the very end may have its line feed in the bytes that follow, so it does not end a line here.
std::size_t after_last_line(const unsigned char* p, std::size_t n) {
  for (std::size_t i = n; i-- > 0;) {
    if (p[i] == '\n') return i + 1;
    if (p[i] == '\r' && i + 1 < n) return i + 1;  // p[i + 1] is no line feed: it was seen first
  }
  return 0;
}

// The offset after the last run of whole statements of `per` lines each in p[0, n) (0 when
// there is none), with the lines counted.
std::size_t after_whole_statements(const unsigned char* p, std::size_t n, std::size_t per) {
  std::size_t lines = 0;
  std::size_t cut = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != '\n' && p[i] != '\r') continue;
    if (p[i] == '\r') {
      if (i + 1 == n) break;  // its line feed may follow
      if (p[i + 1] == '\n') ++i;
    }
    if (++lines % per == 0) cut = i + 1;
  }
  return cut;
}

}  // namespace

void block_bytes::grow(std::size_t n) {
  std::size_t c = cap == 0 ? 4096 : cap;
  while (c - pos < n) {
    if (c > SIZE_MAX / 2) throw std::bad_alloc();
    c *= 2;
  }
  if (c == cap) return;
  std::unique_ptr<unsigned char[]> d(new unsigned char[c]);
  if (pos > 0) std::memcpy(d.get(), data, pos);
  buf_ = std::move(d);
  data = buf_.get();
  cap = c;
}

// --- block_input

void block_input::start(const unsigned char* p, std::size_t n, std::string_view name) {
  // The block's bytes are read in place: the stream points at them and never refills.
  bytes_.data = const_cast<unsigned char*>(p);
  bytes_.cap = n;
  bytes_.pos = 0;
  bytes_.fill = n;
  lines_.reset();
  taken_ = 0;
  if (name_ != name) name_ = std::string(name);
}

bool block_input::read_unformatted(std::span<const piece> pieces) {
  if (framing::read_short_record(bytes_, pieces)) return true;
  switch (framing::read_record(bytes_, pieces).what) {
    case framing::read_status::ok: return true;
    case framing::read_status::end: return false;
    default: throw not_clean{};
  }
}

bool block_input::read_formatted(const format& f, std::span<const item> items) {
  return detail::read_formatted(*this, text_, f, items, takes::end) == 0;
}

bool block_input::read_formatted(statement_site& site, std::span<const item> items) {
  return detail::read_formatted(*this, text_, site.statement_format(), items, takes::end, &site) == 0;
}

bool block_input::get_record(std::string& record) {
  if (!lines_.next(bytes_, record, name_).got) return false;
  ++taken_;
  return true;
}

bool block_input::get_record_view(std::string& buffer, std::string_view& record) {
  if (lines_.next_in_buffer(bytes_, record)) {
    ++taken_;
    return true;
  }
  if (!get_record(buffer)) return false;
  record = buffer;
  return true;
}

// --- block_output

void block_output::write_unformatted(std::span<const const_piece> pieces, std::size_t total) {
  if (!framing::write_short_record(bytes_, pieces, total)) framing::write_record(bytes_, pieces, total);
}

void block_output::write_unformatted(std::span<const piece> pieces, std::size_t total) {
  if (!framing::write_short_record(bytes_, pieces, total)) framing::write_record(bytes_, pieces, total);
}

void block_output::write_formatted(const format& f, std::span<const item> items) {
  detail::write_records(*this, text_, f, items);
}

void block_output::write_formatted(statement_site& site, std::span<const item> items) {
  detail::write_records(*this, text_, site.statement_format(), items, &site);
}

void block_output::put_record(std::string_view record, bool) {
  // A text file's record: its characters and CR LF, as the connection puts them.
  bytes_.reserve_more(record.size() + 2);
  unsigned char* at = bytes_.data + bytes_.pos;
  if (!record.empty()) std::memcpy(at, record.data(), record.size());
  at[record.size()] = '\r';
  at[record.size() + 1] = '\n';
  bytes_.pos += record.size() + 2;
}

// --- tally

void tally::append(const tally& later) {
  for (unsigned t = 0; t < max_tags; ++t) {
    if (first[t] == 0 && later.first[t] != 0) first[t] = records + later.first[t];
    count[t] += later.count[t];
  }
  records += later.records;
  lines += later.lines;
}

// --- settings

std::size_t block_size() {
  if (const char* v = std::getenv("RECIO_BLOCK_SIZE"); v != nullptr) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(v, &end, 10);
    if (end != v && *end == '\0' && n >= 1 && n <= (std::size_t{1} << 30)) return static_cast<std::size_t>(n);
  }
  return default_block_size;
}

bool splits(const files& f) {
  if (parallel::worker_threads() < 2) return false;
  const detail::connection* in = connection_of(f.in);
  const detail::connection* out = connection_of(f.out);
  if (!plain_file(in) || !plain_file(out) || in == out || in->writing) return false;
  if (in->f != (f.form == record_form::lines ? form::text : form::unformatted)) return false;
  if (f.form == record_form::lines && f.lines_per_record == 0) return false;
  const std::optional<std::uint64_t> size = in->sys.size();
  const std::int64_t here = in->sys.position();
  if (!size || here < 0 || *size < static_cast<std::uint64_t>(here)) return false;
  return *size - static_cast<std::uint64_t>(here) > 2 * static_cast<std::uint64_t>(block_size());
}

namespace {

// A source of empty lines that counts them.
class empty_lines final : public detail::record_source {
 public:
  bool get_record(std::string& record) override {
    record.clear();
    return ++taken < limit;
  }
  std::string_view name() const override { return "lines"; }
  std::size_t taken = 0;
  static constexpr std::size_t limit = 1 << 16;
};

}  // namespace

std::size_t lines_per_statement(const format& f, std::span<const item> items) {
  empty_lines source;
  detail::text_buffers text;
  try {
    if (detail::read_formatted(source, text, f, items, takes::end) != 0) return 0;
  } catch (...) {
    return 0;
  }
  return source.taken;
}

// --- the run of blocks

namespace {

// One block in flight: its input bytes as cut, and what its worker made of them. Slots lie on
// cache lines of their own: each worker writes its slot all the time.
struct alignas(64) slot {
  std::vector<unsigned char> bytes;
  std::size_t size = 0;      // the block's bytes: whole records
  std::int64_t offset = 0;   // the file position of bytes[0]
  bool last = false;         // the one-thread loop goes on after this block, at offset + size
  block_input in;
  block_output out;
  tally done;                // the records converted, numbered from the block's first
  bool stopped = false;      // the block stopped in front of a record, at offset + stop
  std::size_t stop = 0;
};

class block_run final : public parallel::block_job {
 public:
  block_run(const files& f, converter& c, detail::connection& in, detail::connection& out)
      : f_(f), conv_(c), in_(in), out_(out), name_(in.file), block_(block_size()), records_before_(in.records) {}

  tally run(unsigned threads) {
    slots_ = std::vector<slot>(threads + spare_slots);
    conv_.prepare(slots_.size());
    carry_offset_ = in_.sys.position();
    parallel::run_in_order(*this, threads, slots_.size());
    if (!resumed_) resume(carry_offset_);
    return total_;
  }

  bool cut(std::size_t i) override;
  void convert(std::size_t i) noexcept override;
  bool put(std::size_t i) override;

 private:
  bool load(std::vector<unsigned char>& v, std::size_t most);
  std::size_t cut_point(const std::vector<unsigned char>& v, std::size_t& walked, bool& give_up) const;
  void resume(std::int64_t at);
  void write_out(const block_output& out);

  const files& f_;
  converter& conv_;
  detail::connection& in_;
  detail::connection& out_;
  const std::string name_;  // the input's name, for the workers' failure texts
  std::size_t block_;
  std::vector<slot> slots_;
  std::vector<unsigned char> carry_;  // bytes read from the file and not yet in a block
  std::int64_t carry_offset_ = 0;     // the file position of carry_[0]
  bool eof_ = false;                  // the file has given every byte
  bool ended_ = false;                // no block is cut any more
  bool resumed_ = false;
  tally total_;
  std::int64_t records_before_;  // the records the connection had read before the blocks
};

// Appends at most `most` (at least 1) of the file's next bytes from the connection's buffer;
// false at the end of the file, or when the file cannot be read (the one-thread loop meets that
// again at its record and reports it there).
bool block_run::load(std::vector<unsigned char>& v, std::size_t most) {
  try {
    if (in_.sys.pos == in_.sys.fill && !in_.sys.refill()) return false;
  } catch (...) {
    return false;
  }
  const std::size_t k = std::min(std::max<std::size_t>(most, 1), in_.sys.fill - in_.sys.pos);
  v.insert(v.end(), in_.sys.data + in_.sys.pos, in_.sys.data + in_.sys.pos + k);
  in_.sys.pos += k;
  return true;
}

// Where the block in v ends: after its last whole record at or past the block size (or before
// the end of v when it holds fewer). `walked` keeps the framing walk between loads; give_up is
// set for a record the blocks do not take (the block then ends in front of it).
std::size_t block_run::cut_point(const std::vector<unsigned char>& v, std::size_t& walked, bool& give_up) const {
  const unsigned char* p = v.data();
  const std::size_t n = v.size();
  if (f_.form == record_form::lines) {
    if (eof_) return n;  // the last line needs no line end
    const std::size_t cut = f_.lines_per_record == 1 ? after_last_line(p, n)
                                                     : after_whole_statements(p, n, f_.lines_per_record);
    if (cut == 0 && n > detail::max_line_length * f_.lines_per_record + 2) give_up = true;
    return cut;
  }
  // Records from their length bytes: a leading byte of 0 to 128 ends a record, 129 goes on.
  std::size_t at = walked;
  std::size_t record_start = walked;
  while (at < n) {
    const unsigned char lead = p[at];
    if (lead > framing::segment_max + 1) {  // the end mark or a damaged byte
      give_up = true;
      return record_start;
    }
    const std::size_t seg = lead == framing::segment_max + 1 ? framing::segment_max : lead;
    if (n - at < seg + 2) break;
    at += seg + 2;
    if (lead != framing::segment_max + 1) {
      record_start = at;
      if (at >= block_) break;
    } else if (at - record_start > max_block_record) {
      give_up = true;
      return record_start;
    }
  }
  walked = record_start;
  if (eof_ && record_start < n) give_up = true;  // a record cut off by the file's end
  return record_start;
}

bool block_run::cut(std::size_t i) {
  if (ended_) return false;
  slot& s = slots_[i];
  s.bytes.swap(carry_);
  carry_.clear();
  s.offset = carry_offset_;
  std::size_t walked = 0;
  std::size_t cut = 0;
  bool give_up = false;
  for (;;) {
    if (s.bytes.size() < block_ && !eof_ && !load(s.bytes, block_ - s.bytes.size())) eof_ = true;
    if (s.bytes.size() < block_ && !eof_) continue;
    cut = cut_point(s.bytes, walked, give_up);
    if (cut != 0 || give_up || eof_) break;
    if (!load(s.bytes, std::max(block_, s.bytes.size()))) eof_ = true;  // no whole record yet
  }
  carry_.assign(s.bytes.begin() + static_cast<std::ptrdiff_t>(cut), s.bytes.end());
  carry_offset_ = s.offset + static_cast<std::int64_t>(cut);
  s.size = cut;
  s.last = give_up || (eof_ && carry_.empty());
  ended_ = s.last;
  if (give_up) eof_ = true;
  return true;
}

void block_run::convert(std::size_t i) noexcept {
  slot& s = slots_[i];
  s.done = tally{};
  s.stopped = false;
  s.out.clear();
  s.in.start(s.bytes.data(), s.size, name_);
  conv_.begin(i);
  while (!s.in.exhausted()) {
    const std::size_t at = s.in.position();
    const std::size_t wrote = s.out.size();
    const std::size_t lines = s.in.records_taken();
    bool clean = false;
    outcome o;
    try {
      o = conv_.convert(i, s.in, s.out, s.done.records + 1);
      clean = !o.stop && o.tag < max_tags &&
              (f_.form == record_form::framed || s.in.records_taken() - lines == f_.lines_per_record);
    } catch (...) {
    }
    if (!clean) {
      s.out.cut_back(wrote);
      s.done.lines = static_cast<std::int64_t>(lines);
      s.stopped = true;
      s.stop = at;
      return;
    }
    s.done.add(o.tag);
  }
  s.done.lines = static_cast<std::int64_t>(s.in.records_taken());
}

void block_run::write_out(const block_output& out) {
  if (out.size() == 0) return;  // a file that gets no record keeps its bytes
  try {
    out_.begin_write();
    out_.sys.put_through(out.data(), out.size());
  } catch (run_error& e) {
    e.locate(stmt::write, out_.file);
    throw;
  }
}

bool block_run::put(std::size_t i) {
  slot& s = slots_[i];
  write_out(s.out);
  conv_.take(i, total_.records);
  total_.append(s.done);
  if (s.stopped) {
    resume(s.offset + static_cast<std::int64_t>(s.stop));
    return false;
  }
  if (s.last) {
    resume(s.offset + static_cast<std::int64_t>(s.size));
    return false;
  }
  return true;
}

// The input connection at file position `at`, a record's start, as the one-thread loop would
// stand there having read the records before it.
void block_run::resume(std::int64_t at) {
  resumed_ = true;
  in_.lines.reset();
  in_.at_end = false;
  // The records of the blocks count as read, so that the loop's reports number its records
  // as one record after another would.
  in_.records = records_before_ + (f_.form == record_form::lines ? total_.lines : total_.records);
  if (!in_.sys.go_back(at)) throw run_error(err::read_refused, stmt::read, in_.file);
}

}  // namespace

tally convert(const files& f, converter& c) {
  if (!splits(f)) return {};
  detail::connection* in = connection_of(f.in);
  detail::connection* out = connection_of(f.out);
  if (f.form == record_form::framed && in->mark_pending) {
    // The file mark is read here; a file without one is left to the one-thread loop, which
    // reports it at its first read.
    const std::int64_t here = in->sys.position();
    framing::read_status mark = framing::read_status::bad_mark;
    try {
      mark = framing::read_file_mark(in->sys);
    } catch (...) {
    }
    if (mark != framing::read_status::ok) {
      if (!in->sys.go_back(here)) throw run_error(err::read_refused, stmt::read, in->file);
      return {};
    }
    in->mark_pending = false;
  }
  block_run r(f, c, *in, *out);
  return r.run(parallel::worker_threads());
}

}  // namespace recio::blocks
