// Compiling format text into items, and walking the items for one statement.
#include "recio/format.h"

#include <algorithm>
#include <cstdint>

#include "recio/errors.h"
#include "recio/chars.h"

namespace recio {
namespace {

using detail::is_blank;
bool is_digit(char c) { return c >= '0' && c <= '9'; }
using detail::upper;

// Column maps c -> max(c + a, b), with values saturated at +-2^62; an `a` of -2^62 stands for
// a map that sets the column whatever it was.
struct column_map {
  std::int64_t a;
  std::int64_t b;
};
constexpr std::int64_t huge = std::int64_t{1} << 62;
std::int64_t sat(std::int64_t v) { return v >= huge ? huge : v <= -huge ? -huge : v; }
// A sum or product past 64 bits is past the bound too, on the side of its sign.
std::int64_t sat_times(std::int64_t x, std::int64_t r) {
  std::int64_t p = 0;
  if (__builtin_mul_overflow(x, r, &p)) return (x < 0) != (r < 0) ? -huge : huge;
  return sat(p);
}
std::int64_t add(std::int64_t x, std::int64_t y) {
  if (x <= -huge || y <= -huge) return -huge;
  std::int64_t s = 0;
  if (__builtin_add_overflow(x, y, &s)) return x < 0 ? -huge : huge;
  return sat(s);
}
// g after f.
column_map then(column_map f, column_map g) { return {add(f.a, g.a), std::max(add(f.b, g.a), g.b)}; }
column_map power(column_map f, std::int32_t r) {
  if (r <= 1 || f.a <= -huge) return f;
  if (f.a >= 0) return {sat_times(f.a, r), add(f.b, sat_times(f.a, r - 1))};
  return {sat_times(f.a, r), f.b};
}

// A single pass over the text. Every fault stops the pass: the error item is appended where
// the fault is found and the list ends there.
class compiler {
 public:
  compiler(std::string_view text, std::string_view origin) : s_(text), origin_(origin) {}

  format run() {
    skip();
    if (at_end() || s_[i_] != '(') {
      push_error(err::fmt_no_open_paren);
      return std::move(f_);
    }
    ++i_;
    try {
      parse_items();
    } catch (const bad& b) {
      if (b.at != no_place) i_ = b.at;
      push_error(b.number);
    }
    return std::move(f_);
  }

 private:
  // A fault; it lies where the scan stands, or at `at` for a fault of the item as a whole.
  static constexpr std::size_t no_place = SIZE_MAX;
  struct bad {
    int number;
    std::size_t at = no_place;
  };
  // The count written in front of an item, if any.
  struct count {
    bool given = false;
    std::int32_t value = 0;
  };

  std::string_view s_;
  std::string_view origin_;
  std::size_t i_ = 0;
  std::size_t letter_at_ = 0;  // where the item being compiled has its letter
  format f_;
  std::int32_t group_at_[max_group_depth] = {};
  int depth_ = 0;
  std::int32_t last_top_group_ = -1;

  bool at_end() const { return i_ >= s_.size(); }
  void skip() {
    while (i_ < s_.size() && is_blank(s_[i_])) ++i_;
  }
  // The next significant character (upper case), or 0 at the end of the text.
  char peek() {
    skip();
    return at_end() ? '\0' : upper(s_[i_]);
  }

  void push(const format_item& it) { f_.items.push_back(it); }
  // The error item keeps what a report shows of the fault: its position in the text, the whole
  // text and where it came from, both kept behind the literal texts.
  void push_error(int number) {
    format_item it{fk::error};
    it.error = number;
    it.n = static_cast<std::int32_t>(std::min<std::size_t>(i_, INT32_MAX));
    it.text_at = static_cast<std::int32_t>(f_.text.size());
    it.text_len = static_cast<std::int32_t>(s_.size());
    it.w = static_cast<std::int32_t>(origin_.size());
    f_.text.append(s_).append(origin_);
    push(it);
  }
  void push_simple(fk kind) { push(format_item{kind}); }
  std::int32_t next_index() const { return static_cast<std::int32_t>(f_.items.size()); }

  // An unsigned number whose digits may be separated by blanks; -1 when no digit is there.
  std::int64_t number() {
    skip();
    if (at_end() || !is_digit(s_[i_])) return -1;
    std::int64_t v = 0;
    bool too_big = false;
    while (true) {
      skip();
      if (at_end() || !is_digit(s_[i_])) break;
      v = v * 10 + (s_[i_] - '0');
      if (v > INT32_MAX) {
        too_big = true;
        v = INT32_MAX;
      }
      ++i_;
    }
    if (too_big) throw bad{err::fmt_number_too_big};
    return v;
  }
  std::int32_t required_number() {
    std::int64_t v = number();
    if (v < 0) throw bad{err::fmt_missing_number};
    return static_cast<std::int32_t>(v);
  }

  void parse_items() {
    bool after_item = false;  // a comma may follow an item only
    while (true) {
      char c = peek();
      if (c == '\0') throw bad{err::fmt_unterminated};
      if (c == ',') {
        if (!after_item) throw bad{err::fmt_unexpected};
        ++i_;
        after_item = false;
        continue;
      }
      const count n = item_count(c);
      if (c == '\0') throw bad{err::fmt_unterminated};
      if (n.given && n.value <= 0 && c != 'P') throw bad{err::fmt_bad_count};
      letter_at_ = i_;
      ++i_;  // consume the item's letter or sign
      if (c == ')') {
        no_count(n);
        if (depth_ == 0) {
          finish();
          return;
        }
        group_end();
      } else {
        item(c, n);
      }
      after_item = true;
    }
  }

  // An optional sign and count in front of an item; c becomes the item's first character.
  count item_count(char& c) {
    count n;
    if (c == '+' || c == '-') {
      ++i_;
      std::int64_t v = number();
      if (v < 0) throw bad{err::fmt_missing_number};
      n = {true, static_cast<std::int32_t>(c == '-' ? -v : v)};
      c = peek();
      if (c != 'P') throw bad{err::fmt_bad_count};
    } else if (is_digit(c)) {
      n = {true, static_cast<std::int32_t>(number())};
      c = peek();
    }
    return n;
  }

  void no_count(count n) {
    if (n.given) throw bad{err::fmt_count_not_allowed, letter_at_};
  }
  std::int32_t required_count(count n) {
    if (!n.given) throw bad{err::fmt_count_required, letter_at_};
    return n.value;
  }

  // The items that take no count in front of them.
  static bool takes_no_count(char c) {
    return c == '\'' || c == 'T' || c == 'S' || c == 'B' || c == '/' || c == ':' || c == '\\' || c == '$';
  }

  // One item, by its first character (upper case), with the count in front of it.
  void item(char c, count n) {
    if (takes_no_count(c)) no_count(n);
    switch (c) {
      case '(': return group_start(n);
      case 'I': return integer_item(n);
      case 'F': return real_item(fk::f, false, n);
      case 'D': return real_item(fk::d, false, n);
      case 'E': return real_item(fk::e, true, n);
      case 'G': return real_item(fk::g, true, n);
      case 'L': return logical_item(n);
      case 'A': return bytes_item(fk::a, n);
      case 'Z': return bytes_item(fk::z, n);
      case 'X': return counted_item(fk::tr, required_count(n));
      case 'P': return counted_item(fk::scale, required_count(n));
      case 'H': return hollerith(required_count(n));
      case '\'': return quoted();
      case 'T': return position_item();
      case 'S': return sign_item();
      case 'B': return blank_item();
      case '/': return push_simple(fk::slash);
      case ':': return push_simple(fk::colon);
      case '\\':
      case '$': return push_simple(fk::keep_line);
      default: throw bad{err::fmt_unexpected, letter_at_};
    }
  }

  // ---- data items ----

  format_item data_item(fk kind, count n) {
    format_item it{kind};
    it.repeat = n.given ? n.value : 1;
    return it;
  }

  // Iw or Iw.m, m not above w.
  void integer_item(count n) {
    format_item it = data_item(fk::i, n);
    it.w = required_number();
    if (peek() == '.') {
      ++i_;
      it.d = required_number();
      if (it.d > it.w) throw bad{err::fmt_m_above_w};
    }
    push(it);
  }

  // Fw.d, Dw.d; Ew.d and Gw.d also with Ee.
  void real_item(fk kind, bool takes_e, count n) {
    format_item it = data_item(kind, n);
    it.w = required_number();
    if (peek() != '.') throw bad{err::fmt_no_decimals};
    ++i_;
    it.d = required_number();
    if (takes_e && peek() == 'E') {
      ++i_;
      it.e = required_number();
    }
    push(it);
  }

  void logical_item(count n) {
    format_item it = data_item(fk::l, n);
    it.w = required_number();
    push(it);
  }

  // A and Z, with or without w.
  void bytes_item(fk kind, count n) {
    format_item it = data_item(kind, n);
    const std::int64_t w = number();
    it.w = w < 0 ? 0 : static_cast<std::int32_t>(w);
    push(it);
  }

  // ---- control items ----

  // nX (as TRn) and kP: the count is the item's number.
  void counted_item(fk kind, std::int32_t n) {
    format_item it{kind};
    it.n = n;
    push(it);
  }

  // T n, TL n, TR n.
  void position_item() {
    const char c = peek();
    if (c == 'R' || c == 'L') ++i_;
    counted_item(c == 'R' ? fk::tr : c == 'L' ? fk::tl : fk::t, required_number());
  }

  // S, SS (plus off) and SP (plus on).
  void sign_item() {
    const char c = peek();
    if (c == 'P' || c == 'S') ++i_;
    push_simple(c == 'P' ? fk::plus_on : fk::plus_off);
  }

  // BN or BZ.
  void blank_item() {
    const char c = peek();
    if (c != 'N' && c != 'Z') throw bad{err::fmt_b_without_nz};
    ++i_;
    push_simple(c == 'N' ? fk::blank_null : fk::blank_zero);
  }

  // nH: the next n characters as they stand, blanks included.
  void hollerith(std::int32_t n) {
    const auto len = static_cast<std::size_t>(n);
    if (s_.size() - i_ < len) throw bad{err::fmt_unterminated};
    const std::size_t start = f_.text.size();
    f_.text.append(s_.substr(i_, len));
    i_ += len;
    literal(start);
  }

  // 'text' up to the next single apostrophe; two in a row stand for one.
  void quoted() {
    const std::size_t start = f_.text.size();
    while (true) {
      if (at_end()) throw bad{err::fmt_unterminated};
      const char ch = s_[i_++];
      if (ch == '\'') {
        if (at_end() || s_[i_] != '\'') break;
        ++i_;
      }
      f_.text.push_back(ch);
    }
    literal(start);
  }

  // A literal whose text runs from `start` to the end of format::text.
  void literal(std::size_t start) {
    format_item it{fk::literal};
    it.text_at = static_cast<std::int32_t>(start);
    it.text_len = static_cast<std::int32_t>(f_.text.size() - start);
    push(it);
  }

  // ---- groups ----

  void group_start(count n) {
    if (depth_ >= max_group_depth) throw bad{err::fmt_too_deep};
    const std::int32_t at = next_index();
    if (depth_ == 0) last_top_group_ = at;
    group_at_[depth_++] = at;
    format_item it{fk::group};
    it.repeat = n.given ? n.value : 1;
    push(it);
  }

  // The ")" of a group: links the group's two ends and notes what its body can change.
  void group_end() {
    const std::int32_t start = group_at_[--depth_];
    format_item it{fk::group_end};
    it.partner = start;
    it.body = body_kind(start);
    if (it.body == group_body::moves) it.moves = move_group_of(start);
    f_.items[static_cast<std::size_t>(start)].partner = next_index();
    push(it);
  }

  // What the items of a group's body (those after `start`, nested groups included) can show
  // when the body is walked once more.
  group_body body_kind(std::int32_t start) const {
    group_body kind = group_body::settings;
    for (std::size_t j = static_cast<std::size_t>(start) + 1; j < f_.items.size(); ++j) {
      const fk k = f_.items[j].kind;
      if (is_data(k) || k == fk::literal || k == fk::slash) return group_body::transfers;
      if (k == fk::tr || k == fk::t || k == fk::tl) kind = group_body::moves;
    }
    return kind;
  }

  // The column function of the group starting at `start` (its body ends at the end of the
  // items so far), all its passes together, and the settings it leaves.
  std::int32_t move_group_of(std::int32_t start) {
    move_group m{};
    m.plus = -1;
    m.blank_zero = -1;
    for (std::size_t j = static_cast<std::size_t>(start) + 1; j < f_.items.size(); ++j) {
      const format_item& x = f_.items[j];
      switch (x.kind) {
        case fk::scale: m.has_scale = true; m.scale = x.n; break;
        case fk::plus_on: m.plus = 1; break;
        case fk::plus_off: m.plus = 0; break;
        case fk::blank_null: m.blank_zero = 0; break;
        case fk::blank_zero: m.blank_zero = 1; break;
        case fk::colon: m.has_colon = true; break;
        case fk::keep_line: m.has_keep_line = true; break;
        default: break;
      }
    }
    const column_map pass = body_map(static_cast<std::size_t>(start) + 1, f_.items.size());
    const column_map all = power(pass, f_.items[static_cast<std::size_t>(start)].repeat);
    m.a = all.a;
    m.b = all.b;
    f_.moves.push_back(m);
    return static_cast<std::int32_t>(f_.moves.size() - 1);
  }

  // One pass over the items from..to-1, nested groups with all their passes.
  column_map body_map(std::size_t from, std::size_t to) const {
    column_map f{0, -huge};
    for (std::size_t j = from; j < to; ++j) {
      const format_item& x = f_.items[j];
      switch (x.kind) {
        case fk::tr: f = then(f, {x.n, -huge}); break;
        case fk::tl: f = then(f, {-std::int64_t{x.n}, 0}); break;
        case fk::t: f = then(f, {-huge, std::max<std::int64_t>(std::int64_t{x.n} - 1, 0)}); break;
        case fk::group: {
          const auto end = static_cast<std::size_t>(x.partner);
          const format_item& close = f_.items[end];
          if (close.moves >= 0) {
            const move_group& inner = f_.moves[static_cast<std::size_t>(close.moves)];
            f = then(f, {inner.a, inner.b});
          }
          j = end;  // a body of settings alone leaves the column as it is
          break;
        }
        default: break;
      }
    }
    return f;
  }

  // The final ")": the end item with its reversion point. Reversion goes to the last group
  // opened at the first level (or to the first item), but only when a data item follows that
  // point; otherwise a format that runs out of items while values remain fails.
  void finish() {
    const std::int32_t point = last_top_group_ >= 0 ? last_top_group_ : 0;
    bool data_follows = false;
    for (std::size_t j = static_cast<std::size_t>(point); j < f_.items.size(); ++j)
      if (is_data(f_.items[j].kind)) data_follows = true;
    format_item it{fk::end};
    it.revert = data_follows ? point : -1;
    push(it);
  }
};

int kind_error(item_kind k) {
  switch (k) {
    case item_kind::integer: return err::kind_integer;
    case item_kind::logical: return err::kind_logical;
    case item_kind::character: return err::kind_character;
    case item_kind::real:
    case item_kind::complex: break;
  }
  return err::kind_real;
}

bool serves(fk d, item_kind k) {
  if (d == fk::a || d == fk::z) return true;
  switch (k) {
    case item_kind::integer: return d == fk::i;
    case item_kind::logical: return d == fk::l;
    case item_kind::character: return false;
    case item_kind::real:
    case item_kind::complex: return d == fk::f || d == fk::e || d == fk::d || d == fk::g;
  }
  return false;
}

}  // namespace

format compile_format(std::string_view text, std::string_view origin) { return compiler(text, origin).run(); }

namespace detail {

std::string descriptor_text(fk kind, std::int32_t w, std::int32_t d) {
  char letter = 'F';
  switch (kind) {
    case fk::i: letter = 'I'; break;
    case fk::e: letter = 'E'; break;
    case fk::d: letter = 'D'; break;
    case fk::g: letter = 'G'; break;
    case fk::l: letter = 'L'; break;
    case fk::a: letter = 'A'; break;
    case fk::z: letter = 'Z'; break;
    default: break;
  }
  std::string s(1, letter);
  if ((kind == fk::a || kind == fk::z) && w <= 0) return s;
  s += std::to_string(w);
  if (kind == fk::f || kind == fk::e || kind == fk::d || kind == fk::g) {
    s += '.';
    s += std::to_string(d);
  }
  return s;
}

place field_place(std::int64_t record, std::size_t at, std::string_view field, std::string descriptor) {
  place p;
  p.what = place::kind::field;
  p.record = record;
  p.first = static_cast<std::int64_t>(at) + 1;
  p.last = static_cast<std::int64_t>(at + field.size());
  p.text = std::string(field);
  p.origin = std::move(descriptor);
  return p;
}

place format_place(const format& f, const format_item& error) {
  place p;
  p.what = place::kind::format;
  const auto at = static_cast<std::size_t>(error.text_at);
  p.text = f.text.substr(at, static_cast<std::size_t>(error.text_len));
  p.origin = f.text.substr(at + static_cast<std::size_t>(error.text_len), static_cast<std::size_t>(error.w));
  p.position = error.n;
  return p;
}

}  // namespace detail

namespace detail {

format_walker::format_walker(const format& f, format_actions& actions, bool blank_zero)
    : f_(f), actions_(actions), blank_zero_(blank_zero) {}

namespace {
// A data item that does not serve the value's kind: the failure carries the item's descriptor,
// so that a read statement can place it at the field it would have read.
[[noreturn]] void fail_kind(const format_item& it, item_kind value_kind) {
  place p;
  p.what = place::kind::field;
  p.origin = descriptor_text(it.kind, it.w, it.d);
  p.width = it.w;
  throw run_error(kind_error(value_kind), std::move(p));
}
}  // namespace

const format_item& format_walker::next_data(item_kind value_kind) {
  if (owed_ > 0) {
    --owed_;
    const format_item& it = f_.items[static_cast<std::size_t>(current_)];
    if (!serves(it.kind, value_kind)) fail_kind(it, value_kind);
    return it;
  }
  while (true) {
    const format_item& it = f_.items[static_cast<std::size_t>(pos_)];
    if (is_data(it.kind)) {
      current_ = pos_++;
      owed_ = it.repeat - 1;
      if (!serves(it.kind, value_kind)) fail_kind(it, value_kind);
      return it;
    }
    if (it.kind == fk::end) {
      if (it.revert < 0) fail(kind_error(value_kind));
      actions_.next_record();
      depth_ = 0;
      pos_ = it.revert;
      continue;
    }
    if (it.kind == fk::colon || it.kind == fk::keep_line) {
      ++pos_;
      continue;
    }
    act(it);
  }
}

void format_walker::final_scan() {
  if (owed_ > 0) return;
  final_ = true;
  while (true) {
    const format_item& it = f_.items[static_cast<std::size_t>(pos_)];
    if (is_data(it.kind) || it.kind == fk::colon || it.kind == fk::end) return;
    if (it.kind == fk::keep_line) {
      keep_line_ = true;
      ++pos_;
      continue;
    }
    act(it);
  }
}

// On output a group of moves and settings is one map of the column and one set of settings,
// whatever its repeat counts ask: it is taken whole instead of pass by pass. Not in the final
// scan when the group holds a colon, where the scan must stop.
bool format_walker::take_whole(const format_item& group) {
  if (group.partner <= pos_ || !actions_.moves_add_up()) return false;
  const format_item& close = f_.items[static_cast<std::size_t>(group.partner)];
  if (close.kind != fk::group_end || close.moves < 0) return false;
  const move_group& m = f_.moves[static_cast<std::size_t>(close.moves)];
  if (final_ && m.has_colon) return false;
  const std::int64_t c = actions_.column();
  if (c < 0) return false;
  constexpr std::int64_t far = std::int64_t{1} << 60;  // beyond any record that could be built
  // |a| <= 2^62 and c <= 2^60: c + a stays inside 64 bits.
  std::int64_t to = m.a <= -(std::int64_t{1} << 62) ? m.b : std::max(c + m.a, m.b);
  if (to < 0) to = 0;
  if (to > far) to = far;
  actions_.set_column(to);
  if (m.has_scale) scale_ = m.scale;
  if (m.plus >= 0) plus_ = m.plus != 0;
  if (m.blank_zero >= 0) blank_zero_ = m.blank_zero != 0;
  if (final_ && m.has_keep_line) keep_line_ = true;
  pos_ = group.partner;  // act() steps past the group's end
  return true;
}

void format_walker::open_group_at(const format_item& it) {
  // A group cut short by an error item has no group_end to look at.
  const group_body body = it.partner > pos_ ? f_.items[static_cast<std::size_t>(it.partner)].body : group_body::transfers;
  stack_[depth_++] = open_group{pos_, it.repeat, body == group_body::moves ? actions_.column() : -1};
}

bool format_walker::pass_again(const format_item& it) {
  open_group& g = stack_[depth_ - 1];
  bool again = --g.remaining > 0;
  switch (it.body) {
    case group_body::transfers: break;
    // Another pass would set the same settings again: the remaining repeats are no-ops.
    case group_body::settings: again = false; break;
    // A pass of moves is a function of the column it starts from; once a pass leaves the
    // column where it found it, so does every further one.
    case group_body::moves: {
      // (On output such a group is taken whole; this is the input side, where moves stop
      // at the record's end.)
      const std::int64_t c = actions_.column();
      if (c < 0 || !again) break;
      if (c == g.column) again = false;
      g.column = c;
      break;
    }
  }
  if (again) {
    pos_ = g.start + 1;
    return true;
  }
  --depth_;
  return false;
}

void format_walker::act(const format_item& it) {
  switch (it.kind) {
    case fk::literal:
      actions_.literal(std::string_view(f_.text).substr(static_cast<std::size_t>(it.text_at),
                                                        static_cast<std::size_t>(it.text_len)));
      break;
    case fk::tr:
    case fk::t:
    case fk::tl:
      actions_.move(it.kind, it.n);
      break;
    case fk::scale: scale_ = it.n; break;
    case fk::plus_on: plus_ = true; break;
    case fk::plus_off: plus_ = false; break;
    case fk::blank_null: blank_zero_ = false; break;
    case fk::blank_zero: blank_zero_ = true; break;
    case fk::slash: actions_.next_record(); break;
    case fk::group:
      if (!take_whole(it)) open_group_at(it);
      break;
    case fk::group_end:
      if (pass_again(it)) return;
      break;
    case fk::error: throw run_error(it.error, format_place(f_, it));
    default: break;
  }
  ++pos_;
}

}  // namespace detail
}  // namespace recio
