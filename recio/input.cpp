// Formatted reading: the format interpreter walks the items while fields are cut from the
// current record and converted into the items' bytes.
#include "recio/input.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "recio/errors.h"
#include "recio/fields.h"
#include "recio/statement.h"
#include "recio/plan.h"
#include "recio/run_state.h"

namespace recio {
namespace {

// The records of one read statement: the lines of a text source, or the elements of a
// character variable.
class input_records {
 public:
  input_records(detail::record_source& s, std::string& line) : source_(&s), line_(&line) {}
  explicit input_records(const internal_unit& v) : internal_(&v) {}

  // Makes the next record current; throws end_of_input when there is none.
  void next() {
    pos = 0;
    if (source_ != nullptr) {
      if (!source_->get_record_view(*line_, record)) throw detail::end_of_input{};
      return;
    }
    if (element_ >= internal_->count) throw detail::end_of_input{};
    record = std::string_view(internal_->data + element_ * internal_->len, internal_->len);
    ++element_;
  }

  // The next characters of the record from the position, at most n of them (fewer at its end).
  std::string_view take(std::size_t n) {
    if (pos >= record.size()) return {};
    const std::string_view s = record.substr(pos, n);
    pos += s.size();
    return s;
  }

  // The current record's number in its file (or character variable), from 1, for reports.
  std::int64_t record_number() const {
    return source_ != nullptr ? source_->records_read() : static_cast<std::int64_t>(element_);
  }

  std::string_view record;
  std::size_t pos = 0;  // may stand beyond the record's end after T

 private:
  detail::record_source* source_ = nullptr;
  std::string* line_ = nullptr;
  const internal_unit* internal_ = nullptr;
  std::size_t element_ = 0;
};

class formatted_reader final : public detail::format_actions {
 public:
  explicit formatted_reader(input_records& in) : in_(in) {}

  void literal(std::string_view) override { fail(err::literal_on_input); }

  void move(fk kind, std::int32_t n) override {
    const std::size_t size = in_.record.size();
    const std::int64_t pos = static_cast<std::int64_t>(in_.pos);
    switch (kind) {
      case fk::tr:
        // X and TR stop at the record's end (a position already beyond it after T stays).
        if (in_.pos < size) in_.pos = static_cast<std::size_t>(std::min<std::int64_t>(pos + n, static_cast<std::int64_t>(size)));
        break;
      case fk::t:
        in_.pos = static_cast<std::size_t>(std::max<std::int64_t>(std::int64_t{n} - 1, 0));
        break;
      case fk::tl:
        in_.pos = static_cast<std::size_t>(std::max<std::int64_t>(pos - n, 0));
        break;
      default:
        break;
    }
  }

  std::int64_t column() const override { return static_cast<std::int64_t>(in_.pos); }

  void next_record() override { in_.next(); }

 private:
  input_records& in_;
};

// A numeric field: the next w characters, cut short by the record's end or by a comma, which
// is consumed and ends the field.
std::string_view numeric_field(input_records& in, std::int32_t w) {
  if (w <= 0 || in.pos >= in.record.size()) return {};
  const std::string_view s = in.record.substr(in.pos, static_cast<std::size_t>(w));
  // Fields are a few characters wide: a plain loop finds the comma sooner than a library scan.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ',') {
      in.pos += i + 1;
      return s.substr(0, i);
    }
  }
  in.pos += s.size();
  return s;
}

// Reads one field under data item `fi` into one value of `size` bytes at `data`.
void read_field(input_records& in, const detail::format_walker& walker, const format_item& fi, item_kind kind,
                char* data, std::uint32_t size, std::string_view& field) {
  const detail::blanks b = walker.blank_zero() ? detail::blanks::zero : detail::blanks::null;
  switch (fi.kind) {
    case fk::a: {
      const std::size_t w = fi.w > 0 ? static_cast<std::size_t>(fi.w) : size;
      detail::read_character_field(field = in.take(w), w, data, size);
      // The characters are a number's bytes least significant first, as a record file holds
      // them, on every host.
      if (std::endian::native == std::endian::big && kind != item_kind::character) std::reverse(data, data + size);
      return;
    }
    case fk::z: {
      const std::size_t w = fi.w > 0 ? static_cast<std::size_t>(fi.w) : 2 * std::size_t{size};
      detail::read_hex_field(field = in.take(w), data, size,
                             kind == item_kind::character ? detail::byte_order::character : detail::byte_order::value);
      return;
    }
    case fk::l:
      detail::read_logical_field(field = in.take(static_cast<std::size_t>(std::max(fi.w, 0))), data, size);
      return;
    case fk::i:
      detail::read_integer_field(field = numeric_field(in, fi.w), b, data, size);
      return;
    default:
      detail::read_real_field(field = numeric_field(in, fi.w), b, fi.d, walker.scale(), data, size);
      return;
  }
}

// The same; a field that fails carries its place: the record, its columns and its text.
void read_value(input_records& in, const detail::format_walker& walker, const format_item& fi, item_kind kind,
                char* data, std::uint32_t size) {
  const std::size_t at = in.pos;
  std::string_view field;
  try {
    read_field(in, walker, fi, kind, data, size, field);
  } catch (run_error& e) {
    e.at(detail::field_place(in.record_number(), at, field, detail::descriptor_text(fi.kind, fi.w, fi.d)));
    throw;
  }
}

void read_items(input_records& in, const format& f, std::span<const item> items) {
  in.next();
  formatted_reader actions(in);
  detail::format_walker walker(f, actions);
  for (const item& it : items) {
    auto* base = static_cast<char*>(it.data);
    // A complex element is two values, real part first.
    const std::size_t parts = it.kind == item_kind::complex ? 2 : 1;
    for (std::size_t e = 0; e < it.count * parts; ++e) {
      const format_item* fi = nullptr;
      try {
        fi = &walker.next_data(it.kind);  // also checks the data kind
      } catch (run_error& failure) {
        // A data item that does not serve the value: placed at the field it would have read.
        place& p = failure.where();
        if (p.what == place::kind::field && p.record == 0) {
          const std::size_t at = in.pos;
          const std::size_t w = p.width > 0 ? static_cast<std::size_t>(p.width) : 0;
          const std::string_view field = at < in.record.size() ? in.record.substr(at, w) : std::string_view{};
          p = detail::field_place(in.record_number(), at, field, std::move(p.origin));
        }
        throw;
      }
      read_value(in, walker, *fi, it.kind, base + e * it.size, it.size);
    }
  }
  walker.final_scan();
}

}  // namespace

namespace {
int read_unit(unit u, const format& f, std::span<const item> items, takes t, statement_site* site) {
  // The run's line buffer: records are copied into it without allocating once it has grown
  // to the longest line.
  std::string& line = detail::run().text.line;
  return detail::read_statement(u, t, [&](detail::record_source& source) {
    if (detail::read_planned(f, items, &source, &line, nullptr, site)) return;
    input_records in(source, line);
    read_items(in, f, items);
  });
}
}  // namespace

int read_formatted(unit u, const format& f, std::span<const item> items, takes t) {
  return read_unit(u, f, items, t, nullptr);
}

int read_formatted(unit u, statement_site& site, std::span<const item> items, takes t) {
  return read_unit(u, site.statement_format(), items, t, &site);
}

namespace detail {
int read_formatted(record_source& source, text_buffers& text, const format& f, std::span<const item> items,
                   takes t, statement_site* site) {
  source.begin_statement();
  int r = 0;
  try {
    r = run_read_statement(source.name(), t, [&] {
      if (read_planned(f, items, &source, &text.line, nullptr, site)) return;
      input_records in(source, text.line);
      read_items(in, f, items);
    });
  } catch (...) {
    source.end_statement();
    throw;
  }
  source.end_statement();
  return r;
}
}  // namespace detail

int read_formatted(const internal_unit& v, const format& f, std::span<const item> items, takes t) {
  input_records in(v);
  return detail::run_read_statement("internal", t, [&] {
    if (!detail::read_planned(f, items, nullptr, nullptr, &v)) read_items(in, f, items);
  });
}

}  // namespace recio
