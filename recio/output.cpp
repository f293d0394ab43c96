// Write statements under a compiled format: the output record with its position and pending
// blanks, the editing of each value under its data item, and the records' destinations.
#include "recio/output.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "recio/edit.h"
#include "recio/errors.h"
#include "recio/files.h"
#include "recio/statement.h"
#include "recio/plan.h"
#include "recio/run_state.h"
#include "recio/text_buffers.h"

namespace recio {
namespace {

// Where the records of one statement go.
class record_target {
 public:
  virtual ~record_target() = default;
  virtual void put(std::string_view record, bool keep_line) = 0;
  // The most characters a record may hold; a character beyond them fails the statement.
  virtual std::size_t limit() const { return SIZE_MAX; }
};

class sink_target final : public record_target {
 public:
  explicit sink_target(detail::record_sink& s) : sink_(s) {}
  void put(std::string_view record, bool keep_line) override { sink_.put_record(record, keep_line); }

 private:
  detail::record_sink& sink_;
};

// An internal write: each record fills one element of the character variable, blank filled.
class internal_target final : public record_target {
 public:
  explicit internal_target(const internal_unit& v) : v_(v) {}
  void put(std::string_view record, bool) override {
    if (next_ >= v_.count || record.size() > v_.len) fail(err::internal_overflow);
    char* e = v_.data + next_ * v_.len;
    // An empty record may have no characters behind it at all.
    if (!record.empty()) std::memcpy(e, record.data(), record.size());
    std::memset(e + record.size(), ' ', v_.len - record.size());
    ++next_;
  }
  std::size_t limit() const override { return v_.len; }

 private:
  const internal_unit& v_;
  std::size_t next_ = 0;
};

// The longest field (with the blanks in front of it) that is placed in 16-byte pieces.
constexpr std::size_t short_run = 48;

// The most characters a record may hold: its columns are counted in 32 bits, as the n of Tn
// is. A format whose counts reach further (repeats of moves multiplied through nested groups)
// asks for more than any record can be given, and fails before the record grows.
constexpr std::size_t max_record = INT32_MAX;

// The record being built. Pending blanks are owed from `pos_` on: they become characters only
// when a character follows, so moves and right-justified fields at the end of a record add
// nothing to it.
class output_record final : public detail::format_actions {
 public:
  output_record(detail::record_chars& rec, record_target& target)
      : rec_(rec),
        target_(target),
        limit_(std::min(target.limit(), max_record)),
        overflow_(target.limit() <= max_record ? err::internal_overflow : err::fmt_number_too_big) {
    rec_.clear();
  }

  void literal(std::string_view text) override { put(text.data(), text.size()); }

  void move(fk kind, std::int32_t n) override {
    std::int64_t at = pos_ + pending_;
    if (kind == fk::tr)
      at += n;
    else if (kind == fk::t)
      at = n - 1;
    else
      at -= n;
    set_column(at);
  }

  // Every move maps the column c to max(c + a, b): the walker may take a group of them whole.
  bool moves_add_up() const override { return true; }

  void set_column(std::int64_t at) override {
    if (at < 0) at = 0;
    std::int64_t len = static_cast<std::int64_t>(rec_.size());
    if (at >= len) {
      pos_ = len;
      pending_ = at - len;
    } else {
      pos_ = at;
      pending_ = 0;
    }
  }

  std::int64_t column() const override { return pos_ + pending_; }

  // Whether a field of w columns placed here would put its last character past the record's
  // limit: the statement then fails before the field is edited, so a wide field costs no memory.
  bool field_overflows(std::int32_t w) const {
    return static_cast<std::uint64_t>(column()) + static_cast<std::uint64_t>(w) > limit_;
  }
  // The failure of a record that runs past its limit: 6600 for a character variable, 6991 for a
  // record beyond the columns that any record has.
  int overflow_error() const { return overflow_; }

  void next_record() override {
    put_record(false);
    rec_.clear();
    pos_ = pending_ = 0;
  }

  void end_statement(bool keep_line) { put_record(keep_line); }

  void blanks(std::int64_t n) { pending_ += n; }

  // An edited field of n characters after pad leading blanks. The characters come from an
  // editor's buffer that holds at least 16 bytes more than n, so a short field at the end of
  // the record is copied in fixed 16-byte pieces that may run on into the record's slack.
  void put_edited(std::int32_t pad, const char* p, std::size_t n) {
    std::size_t at = static_cast<std::size_t>(pos_);
    const std::uint64_t owed = static_cast<std::uint64_t>(pending_ + pad);  // up to 2^60: 64 bits
    if (at == rec_.size() && owed + n <= short_run && owed + n <= limit_ - std::min(at, limit_)) {
      const std::size_t lead = static_cast<std::size_t>(owed);
      char* o = rec_.extend_with_slack(lead + n, short_run + 16);
      static constexpr char spaces[17] = "                ";
      for (std::size_t j = 0; j < lead; j += 16) std::memcpy(o + j, spaces, 16);
      for (std::size_t j = 0; j < n; j += 16) std::memcpy(o + lead + j, p + j, 16);
      pos_ += static_cast<std::int64_t>(lead + n);
      pending_ = 0;
      return;
    }
    blanks(pad);
    put(p, n);
  }

  void put(const char* p, std::size_t n) {
    // Owed blanks are written only when a character follows: an empty field or literal leaves
    // them owed.
    if (n == 0) return;
    // A character beyond the limit fails the statement before the owed blanks are built.
    // The column may lie far beyond any size_t of a 32-bit host: compared in 64 bits.
    if (static_cast<std::uint64_t>(column()) + n > limit_) fail(overflow_);
    // Most characters go at the end of the record, after the blanks owed in front of them.
    std::size_t at = static_cast<std::size_t>(pos_);
    if (at == rec_.size()) {
      const std::size_t blanks = static_cast<std::size_t>(pending_);
      char* o = rec_.extend(blanks + n);
      std::memset(o, ' ', blanks);
      std::memcpy(o + blanks, p, n);
      pos_ += static_cast<std::int64_t>(blanks + n);
      pending_ = 0;
      return;
    }
    if (pending_ > 0) {
      write_at(nullptr, static_cast<std::size_t>(pending_));
      pending_ = 0;
    }
    write_at(p, n);
  }

 private:
  detail::record_chars& rec_;
  record_target& target_;
  std::int64_t pos_ = 0;
  std::int64_t pending_ = 0;
  const std::size_t limit_;  // the target's limit (at most max_record), asked once per statement
  const int overflow_;       // the failure of a character beyond limit_

  void put_record(bool keep_line) { target_.put(rec_.view(), keep_line); }

  // Characters at pos_ (blanks when p is null), overwriting what is there. A character beyond
  // the target's limit fails the statement at once: the record can no longer be put, and a far
  // column, a wide field or a long run of literals costs neither memory nor time.
  void write_at(const char* p, std::size_t n) {
    std::size_t at = static_cast<std::size_t>(pos_);
    if (n > limit_ - std::min(at, limit_)) fail(overflow_);
    std::size_t over = rec_.size() - at;
    if (over > n) over = n;
    rec_.extend(n - over);
    char* o = rec_.data() + at;
    if (p)
      std::memcpy(o, p, n);
    else
      std::memset(o, ' ', n);
    pos_ += static_cast<std::int64_t>(n);
  }
};

using detail::integer_at;
using detail::real_at;

bool is_numeric(item_kind k) { return k != item_kind::character; }

class statement {
 public:
  statement(const format& f, record_target& target, detail::record_chars& record, std::string& field)
      : rec_(record, target), walker_(f, rec_), field_(field) {}

  void value(item_kind kind, const char* p, std::uint32_t size) {
    const format_item& fi = walker_.next_data(kind);
    field_.clear();
    // Every numeric field writes its last column, except Iw.0 of a zero, which writes nothing.
    const bool writes_nothing = fi.kind == fk::i && fi.d == 0 && integer_at(p, size) == 0;
    if (fi.kind != fk::a && fi.kind != fk::l && !writes_nothing && rec_.field_overflows(fi.w))
      fail(rec_.overflow_error());
    switch (fi.kind) {
      case fk::i: return integer_field(fi, p, size);
      case fk::f:
      case fk::e:
      case fk::d:
      case fk::g: return real_field(fi, p, size);
      case fk::l: return logical_field(fi, p, size);
      case fk::a: return character_field(fi, kind, p, size);
      case fk::z: return hex_field(fi, kind, p, size);
      default: return;
    }
  }

  void finish() {
    walker_.final_scan();
    rec_.end_statement(walker_.keep_line());
  }

 private:
  output_record rec_;
  detail::format_walker walker_;
  std::string& field_;

  void place(std::int32_t pad) {
    rec_.blanks(pad);
    rec_.put(field_.data(), field_.size());
  }

  void integer_field(const format_item& fi, const char* p, std::uint32_t size) {
    place(detail::edit_integer(field_, integer_at(p, size), fi.w, fi.d, walker_.plus()));
  }

  void real_field(const format_item& fi, const char* p, std::uint32_t size) {
    detail::real_spec s;
    s.form = fi.kind == fk::f   ? detail::real_form::f
             : fi.kind == fk::e ? detail::real_form::e
             : fi.kind == fk::d ? detail::real_form::d
                                : detail::real_form::g;
    s.w = fi.w;
    s.d = fi.d;
    s.e = fi.e;
    s.k = walker_.scale();
    s.plus = walker_.plus();
    const double v = real_at(p, size);
    char buf[detail::short_field_buffer];
    std::int32_t pad = 0;
    const std::int32_t n = detail::edit_real_chars(buf, v, size == 4, s, pad);
    if (n >= 0) {
      rec_.put_edited(pad, buf, static_cast<std::size_t>(n));
      return;
    }
    place(detail::edit_real(field_, v, size == 4, s));
  }

  void logical_field(const format_item& fi, const char* p, std::uint32_t size) {
    if (fi.w < 1) return;
    rec_.blanks(fi.w - 1);
    rec_.put(integer_at(p, size) != 0 ? "T" : "F", 1);
  }

  // A, Aw: without w the value's bytes; with w below their length its leftmost w, above it
  // w - len blanks first.
  void character_field(const format_item& fi, item_kind kind, const char* p, std::size_t len) {
    // A number shows its bytes in the order a record file holds them, least significant first,
    // so the same value gives the same characters on every host.
    char little[8];
    if (std::endian::native == std::endian::big && is_numeric(kind) && len <= sizeof little) {
      std::reverse_copy(p, p + len, little);
      p = little;
    }
    const std::size_t w = fi.w == 0 ? len : static_cast<std::size_t>(fi.w);
    if (w <= len) {
      rec_.put(p, w);
      return;
    }
    rec_.blanks(static_cast<std::int64_t>(w - len));
    rec_.put(p, len);
  }

  // Z, Zw: two hexadecimal digits per byte, most significant first; leading zeros up to w, or
  // the rightmost w digits.
  void hex_field(const format_item& fi, item_kind kind, const char* p, std::uint32_t size) {
    static const char hex[] = "0123456789ABCDEF";
    // A number's bytes are taken in the order of its value (from its last byte on a
    // little-endian host), characters from the first.
    const bool from_last = is_numeric(kind) && std::endian::native == std::endian::little;
    for (std::uint32_t j = 0; j < size; ++j) {
      const auto b = static_cast<unsigned char>(from_last ? p[size - 1 - j] : p[j]);
      field_.push_back(hex[b >> 4]);
      field_.push_back(hex[b & 15]);
    }
    const std::size_t n = field_.size();
    const std::size_t w = fi.w == 0 ? n : static_cast<std::size_t>(fi.w);
    if (w > n) field_.insert(0, w - n, '0');
    rec_.put(field_.data() + (field_.size() - w), w);
  }
};

void run_statement(const format& f, record_target& target, std::span<const item> items,
                   detail::record_chars& record, std::string& field) {
  statement st(f, target, record, field);
  for (const item& it : items) {
    const char* p = static_cast<const char*>(it.data);
    for (std::size_t n = 0; n < it.count; ++n) {
      switch (it.kind) {
        case item_kind::complex:
          st.value(item_kind::complex, p, it.size);
          st.value(item_kind::complex, p + it.size, it.size);
          break;
        default: st.value(it.kind, p, it.size); break;
      }
      p += it.element_bytes();
    }
  }
  st.finish();
}

}  // namespace

void write_formatted(unit u, const format& f, std::span<const item> items) {
  detail::write_statement(u, [&](detail::record_sink& sink) { detail::write_records(sink, detail::run().text, f, items); });
}

void write_formatted(unit u, statement_site& site, std::span<const item> items) {
  detail::write_statement(u, [&](detail::record_sink& sink) {
    detail::write_records(sink, detail::run().text, site.statement_format(), items, &site);
  });
}

namespace detail {
void write_records(record_sink& sink, text_buffers& text, const format& f, std::span<const item> items,
                   statement_site* site) {
  if (write_planned(f, items, &sink, nullptr, text.field, site)) return;
  sink_target target(sink);
  run_statement(f, target, items, text.record, text.field);
}

void write_formatted(record_sink& sink, text_buffers& text, const format& f, std::span<const item> items) {
  run_write_statement(sink.name(), [&] { write_records(sink, text, f, items); });
}
}  // namespace detail

void write_formatted(const internal_unit& v, const format& f, std::span<const item> items) {
  detail::run_write_statement("internal", [&] {
    std::string field;
    if (detail::write_planned(f, items, nullptr, &v, field)) return;
    internal_target target(v);
    detail::record_chars record;
    run_statement(f, target, items, record, field);
  });
}

}  // namespace recio
