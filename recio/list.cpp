// List-directed records: values read without a format (separators, null values, repeat
// counts, the slash) and values written without a format (fixed widths on 79 free columns).
#include "recio/list.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "recio/edit.h"
#include "recio/errors.h"
#include "recio/chars.h"
#include "recio/fields.h"
#include "recio/format.h"
#include "recio/run_state.h"
#include "recio/statement.h"

namespace recio {
namespace {

using detail::is_blank;
bool ends_value(char c) { return is_blank(c) || c == ',' || c == '/'; }

class list_reader {
 public:
  list_reader(detail::record_source& s, std::string& line, std::string& text)
      : source_(s), line_(line), text_(text) {}

  void next_record() {
    if (!source_.get_record(line_)) throw detail::end_of_input{};
    rec_ = line_;
    pos_ = 0;
  }

  // Moves on to the value for the next item: a repeat still owed, a new value, a null value or
  // the slash. Afterwards `kind_` and `text_` describe what the item receives.
  void next_value() {
    if (owed_ > 0) {
      --owed_;
      return;
    }
    value_record_ = 0;
    if (last_ == sep::slash || !skip_to_value()) {
      kind_ = value_kind::null;
      return;
    }
    value_at_ = pos_;
    value_record_ = source_.records_read();
    read_repeat_count();
    if (kind_ == value_kind::null) return;
    const char c = rec_[pos_];
    if (c == '\'')
      read_quoted();
    else if (c == '(')
      read_complex();
    else
      read_plain();
  }


  // Where the value being read or stored stands, for the report of a failure: its record, its
  // columns up to the next separator, its text. Unknown before a value has begun.
  place value_place() const {
    if (value_record_ == 0 || value_at_ >= rec_.size()) return {};
    std::size_t end = value_at_;
    while (end < rec_.size() && !ends_value(rec_[end])) ++end;
    return detail::field_place(value_record_, value_at_, rec_.substr(value_at_, end - value_at_), {});
  }

  // Stores the current value into one element.
  void store(item_kind kind, char* data, std::uint32_t size) const {
    switch (kind_) {
      case value_kind::null:
        return;
      case value_kind::plain:
        switch (kind) {
          case item_kind::integer:
            detail::read_integer_field(text_, detail::blanks::null, data, size);
            return;
          case item_kind::real:
            detail::read_real_field(text_, detail::blanks::null, 0, 0, data, size);
            return;
          case item_kind::logical:
            detail::read_logical_field(text_, data, size);
            return;
          case item_kind::character:
            fail(err::list_not_quoted);
          case item_kind::complex:
            fail(err::list_not_plain);
        }
        return;
      case value_kind::quoted:
        if (kind == item_kind::character) {
          detail::read_character_field(text_, size, data, size);
          return;
        }
        fail(kind == item_kind::logical ? err::logical_bad : err::list_not_plain);
      case value_kind::complex: {
        if (kind == item_kind::character) fail(err::list_not_quoted);
        if (kind == item_kind::logical) fail(err::logical_bad);
        if (kind != item_kind::complex) fail(err::list_not_plain);
        const std::size_t comma = std::string_view(text_).find(',');
        if (comma == std::string_view::npos) fail(err::list_no_comma);
        const std::string_view t(text_);
        detail::read_real_field(t.substr(0, comma), detail::blanks::null, 0, 0, data, size);
        detail::read_real_field(t.substr(comma + 1), detail::blanks::null, 0, 0, data + size, size);
        return;
      }
    }
  }

 private:
  enum class sep : std::uint8_t { comma, blank, slash };
  enum class value_kind : std::uint8_t { null, plain, quoted, complex };

  bool at_separator() const { return pos_ >= rec_.size() || ends_value(rec_[pos_]); }

  // Skips the blanks in front of the next value, over record ends. False when a separator
  // comes first that makes the item's value null: a comma of its own, or the slash.
  bool skip_to_value() {
    for (;;) {
      // The end of a record counts as a blank: reading goes on in the next record.
      if (pos_ >= rec_.size()) {
        next_record();
        continue;
      }
      const char c = rec_[pos_];
      if (is_blank(c)) {
        ++pos_;
        continue;
      }
      if (c == ',') {
        ++pos_;
        if (last_ != sep::blank) return false;
        // The comma joins the blanks that already ended the previous value.
        last_ = sep::comma;
        continue;
      }
      if (c == '/') {
        ++pos_;
        last_ = sep::slash;
        return false;
      }
      return true;
    }
  }

  // r* in front of a value; r* followed by a separator stands for r null values.
  void read_repeat_count() {
    kind_ = value_kind::plain;
    std::size_t j = pos_;
    std::int64_t r = 0;
    while (j < rec_.size() && rec_[j] >= '0' && rec_[j] <= '9') {
      r = std::min<std::int64_t>(r * 10 + (rec_[j] - '0'), std::int64_t{1} << 40);
      ++j;
    }
    if (j == pos_ || j >= rec_.size() || rec_[j] != '*') return;
    if (r < 1) fail(err::repeat_below_one);
    pos_ = j + 1;
    owed_ = r - 1;
    // A second count for the same value.
    std::size_t k = pos_;
    while (k < rec_.size() && rec_[k] >= '0' && rec_[k] <= '9') ++k;
    if (k > pos_ && k < rec_.size() && rec_[k] == '*') fail(err::repeat_twice);
    if (at_separator()) {
      kind_ = value_kind::null;
      end_value();
    }
  }

  void read_plain() {
    const std::size_t start = pos_;
    while (!at_separator()) ++pos_;
    text_.assign(rec_.substr(start, pos_ - start));
    kind_ = value_kind::plain;
    end_value();
  }

  // A constant that begins with its opening character and may go on over record ends, which
  // add nothing to it: its characters after the opening one go to `take`, one at a time, with
  // the position already past the character, until `take` says the constant has ended.
  template <class Take>
  void read_constant(value_kind kind, Take take) {
    text_.clear();
    ++pos_;
    for (;;) {
      if (pos_ >= rec_.size()) {
        next_record();
        continue;
      }
      if (!take(rec_[pos_++])) break;
    }
    kind_ = kind;
    end_value();
  }

  // A character constant up to the next single apostrophe; two stand for one.
  void read_quoted() {
    read_constant(value_kind::quoted, [this](char c) {
      if (c != '\'') {
        text_.push_back(c);
        return true;
      }
      if (pos_ < rec_.size() && rec_[pos_] == '\'') {
        text_.push_back('\'');
        ++pos_;
        return true;
      }
      return false;
    });
  }

  // "(", the real part, ",", the imaginary part, ")": blanks inside are ignored.
  void read_complex() {
    read_constant(value_kind::complex, [this](char c) {
      if (c == ')') return false;
      if (!is_blank(c)) text_.push_back(c);
      return true;
    });
  }

  // The separator that ends a value. A value that ends at the record's end ended with a blank;
  // a constant followed directly by something else also counts as ended by a blank.
  void end_value() {
    if (pos_ >= rec_.size()) {
      last_ = sep::blank;
      return;
    }
    const char c = rec_[pos_];
    if (c == ',') {
      ++pos_;
      last_ = sep::comma;
    } else if (c == '/') {
      ++pos_;
      last_ = sep::slash;
    } else {
      if (is_blank(c)) ++pos_;
      last_ = sep::blank;
    }
  }

  detail::record_source& source_;
  std::string& line_;
  std::string& text_;
  std::string_view rec_;
  std::size_t pos_ = 0;
  sep last_ = sep::comma;  // the statement starts as if after a comma
  std::int64_t owed_ = 0;
  value_kind kind_ = value_kind::null;
  std::size_t value_at_ = 0;        // the column where the current value begins, from 0
  std::int64_t value_record_ = 0;   // and its record; 0 before a value has begun
};

// List-directed output of one statement: records of a blank and up to 79 further columns.
class list_writer {
 public:
  list_writer(detail::record_sink& sink, std::string& rec, std::string& field)
      : sink_(sink), rec_(rec), field_(field) {
    start_record();
  }

  // A number, logical or complex value: `field_` holds it right-justified in its width.
  void put_number() {
    const std::size_t extra = number_since_text_ ? 1 : 0;
    const std::size_t need = field_.size() + extra;
    if (need >= free_) {
      end_record();
      start_record();
    }
    rec_.append(pending_ + extra, ' ');
    pending_ = 0;
    rec_ += field_;
    free_ -= std::min(need, free_);
    number_since_text_ = true;
  }

  void put_text(std::string_view s) {
    number_since_text_ = false;
    // A text that does not fit fills the free columns and goes on in new records.
    while (s.size() >= free_ && !s.empty()) {
      if (free_ == 0) {
        end_record();
        start_record();
        continue;
      }
      rec_.append(pending_, ' ');
      pending_ = 0;
      rec_.append(s.substr(0, free_));
      s.remove_prefix(free_);
      free_ = 0;
    }
    if (s.empty()) return;
    rec_.append(pending_, ' ');
    pending_ = 0;
    rec_.append(s);
    free_ -= s.size();
  }

  void finish() {
    rec_.append(pending_, ' ');
    end_record();
  }

 private:
  void start_record() {
    rec_.clear();
    pending_ = 1;
    free_ = 79;
  }
  void end_record() { sink_.put_record(rec_, false); }

  detail::record_sink& sink_;
  std::string& rec_;
  std::string& field_;
  std::size_t free_ = 79;
  std::size_t pending_ = 1;
  bool number_since_text_ = false;
};

using detail::integer_at;
using detail::real_at;

// One real in its list-directed width: fixed form with d digits after the point when the
// decimal exponent p (after rounding to the d + 1 digits shown) is from 1 to w - d - 2, else
// one digit before the point and an exponent.
void edit_list_real(std::string& out, double v, bool single) {
  const std::int32_t w = single ? 15 : 24;
  const std::int32_t d = single ? 6 : 15;
  const std::int32_t e = single ? 2 : 3;
  if (!detail::non_finite_text(v).empty()) {
    out.append(2, ' ');
    detail::non_finite_field(out, v, w - 2);
    return;
  }
  const std::int32_t p = detail::decimal_exponent(v, single, d + 1);
  detail::real_spec s;
  s.w = w;
  s.d = d;
  s.e = e;
  if (p >= 1 && p < w - d - 1) {
    s.form = detail::real_form::f;
  } else {
    s.form = detail::real_form::e;
    s.k = 1;
  }
  detail::edit_real_field(out, v, single, s);
}

void edit_list_value(std::string& out, item_kind kind, const char* p, std::uint32_t size) {
  out.clear();
  switch (kind) {
    case item_kind::integer: {
      const std::int64_t v = integer_at(p, size);
      char digits[24];
      std::size_t n = 0;
      std::uint64_t m = v < 0 ? static_cast<std::uint64_t>(-v) : static_cast<std::uint64_t>(v);
      do {
        digits[n++] = static_cast<char>('0' + m % 10);
        m /= 10;
      } while (m != 0);
      if (v < 0) digits[n++] = '-';
      out.append(11 - std::min<std::size_t>(n, 11), ' ');
      while (n > 0) out.push_back(digits[--n]);
      return;
    }
    case item_kind::real:
      edit_list_real(out, real_at(p, size), size == 4);
      return;
    case item_kind::complex:
      out.push_back('(');
      edit_list_real(out, real_at(p, size), size == 4);
      out.push_back(',');
      edit_list_real(out, real_at(p + size, size), size == 4);
      out.push_back(')');
      return;
    case item_kind::logical:
      out.push_back(integer_at(p, size) != 0 ? 'T' : 'F');
      return;
    case item_kind::character:
      return;
  }
}

}  // namespace

int read_list(unit u, std::span<const item> items, takes t) {
  // The run's buffers, so that records and values are not allocated each time.
  detail::text_buffers& buffers = detail::run().text;
  // The rest of the last record is left behind: the next statement starts with a new record.
  return detail::read_statement(u, t, [&](detail::record_source& source) {
    list_reader in(source, buffers.line, buffers.value);
    in.next_record();
    for (const item& it : items) {
      auto* base = static_cast<char*>(it.data);
      for (std::size_t e = 0; e < it.count; ++e) {
        try {
          in.next_value();
          in.store(it.kind, base + e * it.element_bytes(), it.size);
        } catch (run_error& failure) {
          failure.at(in.value_place());
          throw;
        }
      }
    }
  });
}

void write_list(unit u, std::span<const item> items) {
  detail::text_buffers& buffers = detail::run().text;
  std::string& field = buffers.field;
  detail::write_statement(u, [&](detail::record_sink& sink) {
    list_writer out(sink, buffers.list, field);
    for (const item& it : items) {
      const auto* base = static_cast<const char*>(it.data);
      for (std::size_t e = 0; e < it.count; ++e) {
        const char* p = base + e * it.element_bytes();
        if (it.kind == item_kind::character) {
          out.put_text(std::string_view(p, it.size));
          continue;
        }
        edit_list_value(field, it.kind, p, it.size);
        out.put_number();
      }
    }
    out.finish();
  });
}

}  // namespace recio
