// Record plans: a simple statement's record laid out once in fixed columns, then built or cut
// for every statement of that format and item shape without the format walker.
#include "recio/plan.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "recio/chars.h"
#include "recio/edit.h"
#include "recio/fields.h"
#include "recio/statement.h"
#include "recio/tens.h"

namespace recio::detail {
namespace {

// A switch for tests and benchmarks, read relaxed: it only chooses between two paths that give
// the same results.
std::atomic<bool> plans_on{true};

// The longest record a plan lays out; longer ones take the general path.
constexpr std::int32_t longest_planned = 1024;
// The bytes in front of a planned record that a field at its start may fill with blanks.
constexpr std::int32_t front_room = 16;

enum class step_op : std::uint8_t { literal, skip, field };

// The F editor of one number of decimals, for 32-bit values (see edit_f32).
using f32_editor = bool (*)(char* end, float value, std::int32_t w);
template <int D>
bool edit_fixed(char* end, float value, std::int32_t w);
f32_editor f32_editor_for(std::int32_t w, std::int32_t d);

// One step of a plan, at a fixed column on output. A field takes the next value, whose element
// lies `offset` bytes into item `item`.
struct step {
  step_op op;
  fk kind;          // field: its data item's kind
  std::int32_t w;   // field: width (A: the width used); skip: columns; literal: length
  std::int32_t d;
  std::int32_t e;
  std::int32_t column;      // output: where the step's columns begin
  std::uint32_t item;       // field: index of its item
  std::uint32_t size;       // field: the element's size
  std::size_t offset;       // field: byte offset of the value in its item; literal: text offset
  f32_editor f32 = nullptr; // output F field of 32-bit values that the fast editor takes
};

struct plan {
  std::vector<step> steps;
  std::int32_t length = 0;  // output: the columns the steps cover
};

// The shape of one item: what a plan depends on besides the format.
struct shape {
  item_kind kind;
  std::uint32_t size;
  std::size_t count;
};

// A plan with what it was made from: the shapes of the items and the direction.
struct entry {
  std::vector<shape> shapes;
  std::size_t format_items;  // the format's item count, a check against a format changed later
  std::unique_ptr<plan> p;   // null: no plan serves this format and shape
};

bool serves(fk format_kind, item_kind value) {
  switch (format_kind) {
    case fk::i: return value == item_kind::integer;
    case fk::f:
    case fk::e:
    case fk::d:
    case fk::g: return value == item_kind::real || value == item_kind::complex;
    case fk::a: return value == item_kind::character;
    default: return false;
  }
}

// Lays out a statement step by step, as the first pass through the format serves its values.
// Output: literals and X are steps of their own; input: X is a skip and literals refuse.
class planner {
 public:
  planner(const format& f, bool output) : f_(f), output_(output), p_(std::make_unique<plan>()) {}

  // The plan, or null when the statement is not simple. Every value takes the next data item of
  // the first pass; after the last one, the items up to the next data item, a colon or the end
  // are what the final scan does.
  std::unique_ptr<plan> run(std::span<const item> items) {
    for (std::size_t ii = 0; ii < items.size(); ++ii) {
      const item& it = items[ii];
      const std::size_t values = it.kind == item_kind::complex ? 2 * it.count : it.count;
      if (values > static_cast<std::size_t>(longest_planned)) return nullptr;
      for (std::size_t e = 0; e < values; ++e)
        if (!next_data() || !field(it, static_cast<std::uint32_t>(ii), e * it.size)) return nullptr;
    }
    if (!final_scan()) return nullptr;
    p_->length = static_cast<std::int32_t>(column_);
    return std::move(p_);
  }

 private:
  // One item that is not data; false: refuse.
  bool control(const format_item& it) {
    switch (it.kind) {
      case fk::literal:
        if (!output_) return false;
        p_->steps.push_back({step_op::literal, it.kind, it.text_len, 0, 0, column32(), 0, 0,
                             static_cast<std::size_t>(it.text_at)});
        column_ += it.text_len;
        return true;
      case fk::tr:
        if (it.n < 0) return false;
        p_->steps.push_back({step_op::skip, it.kind, it.n, 0, 0, column32(), 0, 0, 0});
        column_ += it.n;
        return true;
      case fk::colon: return true;  // values remain while the plan is laid out
      default: return false;
    }
  }

  // Moves to the data item that serves the next value, through the control items in front of it.
  bool next_data() {
    while (owed_ == 0) {
      if (at_ >= f_.items.size()) return false;
      const format_item& fi = f_.items[at_];
      if (is_data(fi.kind)) {
        owed_ = fi.repeat;
        return owed_ >= 1;
      }
      if (fi.kind == fk::end || !control(fi)) return false;  // reversion, or not simple
      ++at_;
      if (column_ > longest_planned) return false;
    }
    return true;
  }

  // The field of the value `offset` bytes into item `it`, by the data item at at_.
  bool field(const item& it, std::uint32_t index, std::size_t offset) {
    const format_item& fi = f_.items[at_];
    if (!serves(fi.kind, it.kind)) return false;
    std::int32_t w = fi.w;
    if (fi.kind == fk::a && w == 0) w = static_cast<std::int32_t>(it.size);
    if (w < 0 || (fi.kind != fk::a && w == 0 && output_)) return false;
    p_->steps.push_back({step_op::field, fi.kind, w, fi.d, fi.e, column32(), index, it.size, offset,
                         output_ && fi.kind == fk::f && it.size == 4 ? f32_editor_for(w, fi.d) : nullptr});
    column_ += w;
    if (column_ > longest_planned) return false;
    if (--owed_ == 0) ++at_;
    return true;
  }

  // The final scan: it stops at a data item, a colon or the end.
  bool final_scan() {
    if (owed_ != 0) return true;
    for (;; ++at_) {
      if (at_ >= f_.items.size()) return false;
      const format_item& fi = f_.items[at_];
      if (is_data(fi.kind) || fi.kind == fk::colon || fi.kind == fk::end) return true;
      if (!control(fi) || column_ > longest_planned) return false;
    }
  }

  std::int32_t column32() const { return static_cast<std::int32_t>(column_); }

  const format& f_;
  const bool output_;
  std::unique_ptr<plan> p_;
  std::size_t at_ = 0;      // format item
  std::int32_t owed_ = 0;   // repeats left of the data item at at_
  std::int64_t column_ = 0;
};

std::unique_ptr<plan> lay_out(const format& f, std::span<const item> items, bool output) {
  return planner(f, output).run(items);
}

bool same_shapes(const entry& e, std::span<const item> items) {
  if (e.shapes.size() != items.size()) return false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const shape& s = e.shapes[i];
    if (s.kind != items[i].kind || s.size != items[i].size || s.count != items[i].count) return false;
  }
  return true;
}

}  // namespace

// The plans of one format object for each direction, in the order their shapes were first met.
// A cell is set once, from empty to its entry, and read with acquire loads, so that a thread
// that finds an entry also sees the plan laid out before it was put there. A format used with
// more shapes than there are cells lays out the plans of the others for each statement.
struct plan_shelf {
  static constexpr std::size_t cells = 8;
  std::atomic<const entry*> entries[2][cells] = {};

  plan_shelf() = default;
  plan_shelf(const plan_shelf&) = delete;
  plan_shelf& operator=(const plan_shelf&) = delete;
  ~plan_shelf() {
    for (auto& direction : entries)
      for (auto& cell : direction) delete cell.load(std::memory_order_acquire);
  }
};

format_plans::format_plans() : shelf_(std::make_unique<plan_shelf>()) {}
format_plans::~format_plans() = default;
format_plans::format_plans(const format_plans&) : format_plans() {}
format_plans::format_plans(format_plans&&) noexcept = default;
format_plans& format_plans::operator=(const format_plans& other) {
  if (this != &other) shelf_ = std::make_unique<plan_shelf>();
  return *this;
}
format_plans& format_plans::operator=(format_plans&&) noexcept = default;

namespace {

std::unique_ptr<entry> make_entry(const format& f, std::span<const item> items, bool output) {
  auto e = std::make_unique<entry>();
  e->shapes.reserve(items.size());
  for (const item& it : items) e->shapes.push_back({it.kind, it.size, it.count});
  e->format_items = f.items.size();
  e->p = lay_out(f, items, output);
  return e;
}

bool serves_statement(const entry& e, const format& f, std::span<const item> items) {
  return e.format_items == f.items.size() && same_shapes(e, items);
}

// The plan of a statement: from the format's shelf, else laid out now and put on the shelf in
// its first empty cell (another thread may fill that cell first; its entry then serves when it
// has the same shapes). When no cell is left, the plan is the statement's own, kept in `own`.
const plan* find_plan(const format& f, std::span<const item> items, bool output, std::unique_ptr<entry>& own) {
  plan_shelf* const shelf = f.plans.shelf();
  if (shelf == nullptr) {
    own = make_entry(f, items, output);
    return own->p.get();
  }
  auto& cells = shelf->entries[output ? 1 : 0];
  std::size_t at = 0;
  for (; at < plan_shelf::cells; ++at) {
    const entry* e = cells[at].load(std::memory_order_acquire);
    if (e == nullptr) break;
    if (serves_statement(*e, f, items)) return e->p.get();
  }
  std::unique_ptr<entry> made = make_entry(f, items, output);
  for (; at < plan_shelf::cells; ++at) {
    const entry* found = nullptr;
    if (cells[at].compare_exchange_strong(found, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
      return made.release()->p.get();
    if (serves_statement(*found, f, items)) return found->p.get();
  }
  own = std::move(made);
  return own->p.get();
}

const char* value_at(std::span<const item> items, const step& s) {
  return static_cast<const char*>(items[s.item].data) + s.offset;
}

// ---- output

constexpr const auto& tens = pow10_f64;
constexpr const auto& itens = pow10_u64;

// The number of decimal digits of n (1 for 0): the bit length gives it within one.
int digit_count(std::uint64_t n) {
  const int bits = 64 - std::countl_zero(n | 1);
  const int t = (bits * 1233) >> 12;  // 1233 / 4096 just above log10(2)
  return t + (n >= itens[t] ? 1 : 0);
}

// The digit pairs 00 to 99.
struct digit_pairs {
  char c[200];
  constexpr digit_pairs() : c{} {
    for (int j = 0; j < 100; ++j) {
      c[2 * j] = static_cast<char>('0' + j / 10);
      c[2 * j + 1] = static_cast<char>('0' + j % 10);
    }
  }
};
constexpr digit_pairs pairs;

// The `count` last digits of x, written backwards so that the last one is o[-1], and taken off
// x; returns the new start.
char* put_digits(char* o, std::uint64_t& x, int count) {
  for (; count >= 2; count -= 2) {
    o -= 2;
    std::memcpy(o, pairs.c + 2 * (x % 100), 2);
    x /= 100;
  }
  if (count) {
    *--o = static_cast<char>('0' + x % 10);
    x /= 10;
  }
  return o;
}

// The word with its first 8 - keep characters (the leading zeros) turned into blanks.
std::uint64_t blank_leading(std::uint64_t word, int keep) {
  static constexpr std::uint64_t lead_masks[9] = {~0ull,
                                                  0x00FFFFFFFFFFFFFFull,
                                                  0x0000FFFFFFFFFFFFull,
                                                  0x000000FFFFFFFFFFull,
                                                  0x00000000FFFFFFFFull,
                                                  0x0000000000FFFFFFull,
                                                  0x000000000000FFFFull,
                                                  0x00000000000000FFull,
                                                  0ull};
  const std::uint64_t m = lead_masks[keep];
  return (word & ~m) | (0x2020202020202020ull & m);
}

// One field of a real value through the editors: the fast one for 32-bit F and E, else the
// general one. The w columns in front of end hold blanks.
void edit_real_field_at(char* end, const step& s, double v, bool single, std::string& scratch) {
  real_spec spec;
  spec.form = s.kind == fk::f ? real_form::f : s.kind == fk::e ? real_form::e : s.kind == fk::d ? real_form::d : real_form::g;
  spec.w = s.w;
  spec.d = s.d;
  spec.e = s.e;
  char buf[short_field_buffer];
  std::int32_t pad = 0;
  const std::int32_t n = edit_real_chars(buf, v, single, spec, pad);
  if (n >= 0) {
    std::memcpy(end - n, buf, static_cast<std::size_t>(n));
    return;
  }
  scratch.clear();
  edit_real(scratch, v, single, spec);
  std::memcpy(end - scratch.size(), scratch.data(), scratch.size());
}

// The field of step s for the value at v, into the w columns from `at`, which hold blanks.
// True when its columns are part of the record; an A field of an empty element or of no width
// and an Iw.0 field of zero write nothing.
bool put_field(char* at, const step& s, const char* v, std::string& scratch) {
  if (s.f32 != nullptr) {
    float x;
    std::memcpy(&x, v, 4);
    if (std::isfinite(x)) return s.f32(at + s.w, x, s.w);
  }
  switch (s.kind) {
    case fk::a: {
      // Aw of a longer element takes its first w characters; of a shorter one, blanks first.
      const std::int32_t len = static_cast<std::int32_t>(s.size);
      if (len == 0 && s.w >= len) return false;
      if (s.w <= len)
        std::memcpy(at, v, static_cast<std::size_t>(s.w));
      else
        std::memcpy(at + (s.w - len), v, static_cast<std::size_t>(len));
      return s.w > 0;
    }
    case fk::i: {
      const std::int64_t x = integer_at(v, s.size);
      if (s.d == 0 && x == 0) return false;  // Iw.0 of zero writes nothing
      scratch.clear();
      edit_integer(scratch, x, s.w, s.d, false);
      std::memcpy(at + s.w - scratch.size(), scratch.data(), scratch.size());
      return true;
    }
    default: {
      const bool single = s.size == 4;
      if (single && s.kind == fk::f) {
        float x;
        std::memcpy(&x, v, 4);
        if (edit_f32(at + s.w, x, s.w, s.d)) return true;
      }
      edit_real_field_at(at + s.w, s, real_at(v, s.size), single, scratch);
      return true;
    }
  }
}

// Builds the record of a planned write in rec (plan length columns, blank filled, with
// front_room bytes in front of it) and returns the columns up to its last character: the blanks
// owed behind it are not part of the record. The steps are taken from the last to the first,
// because a 32-bit F field may write blanks into the columns in front of it, which belong to
// steps still to come.
std::size_t build_record(const plan& p, const format& f, std::span<const item> items, char* rec,
                         std::string& scratch) {
  std::memset(rec - front_room, ' ', static_cast<std::size_t>(p.length + front_room));
  std::int32_t used = 0;
  for (auto it = p.steps.rbegin(); it != p.steps.rend(); ++it) {
    const step& s = *it;
    char* const at = rec + s.column;
    switch (s.op) {
      case step_op::skip: continue;
      case step_op::literal:
        if (s.w == 0) continue;
        std::memcpy(at, f.text.data() + s.offset, static_cast<std::size_t>(s.w));
        break;
      case step_op::field:
        if (!put_field(at, s, value_at(items, s), scratch)) continue;
        break;
    }
    used = std::max(used, s.column + s.w);
  }
  return static_cast<std::size_t>(used);
}

// ---- input

#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
constexpr bool exact_division = true;
#else
constexpr bool exact_division = false;
#endif
constexpr const auto& float_tens = pow10_f32;

// The common real field read in one pass: blanks, an optional sign, at most 9 digits holding
// one decimal point, then blanks to the field's end, and nothing else (no comma). Such a field
// is its digits over a power of ten, both exact, and one division rounds the quotient
// correctly, as the general reading does. False, with nothing stored, for any other field.
bool read_plain_f32(const char* p, const char* end, float& out) {
  while (p != end && is_blank(*p)) ++p;
  bool negative = false;
  if (p != end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  const char* const first = p;
  const char* point = nullptr;
  std::uint64_t value = 0;  // wraps for texts of more than 19 digits, which are refused below
  for (; p != end; ++p) {
    const unsigned c = static_cast<unsigned char>(*p) - '0';
    if (c < 10)
      value = value * 10 + c;
    else if (*p == '.' && point == nullptr)
      point = p;
    else
      break;
  }
  const char* const stop = p;
  while (p != end && is_blank(*p)) ++p;
  if (p != end || point == nullptr) return false;
  const std::ptrdiff_t digits = stop - first - 1;
  if (digits == 0 || digits > 9 || value > (1u << 24)) return false;
  float v = static_cast<float>(value);
  v /= float_tens[stop - point - 1];
  out = negative ? -v : v;
  return true;
}

// A word of eight characters, the first in its lowest byte on any host.
std::uint64_t load_word(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t r = 0;
    for (int j = 0; j < 8; ++j) r |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[j])) << (8 * j);
    return r;
  }
  return x;
}

constexpr std::uint64_t blank_chars = 0x2020202020202020ull;

// How many of the word's characters, from the first, are digits (8 when all are).
int leading_digits(std::uint64_t x) {
  const std::uint64_t t = x ^ zero_chars;  // digits become 0 to 9
  // A byte of 10 or more (or with its top bit set) gets its top bit; no byte carries into the
  // next before the first such byte.
  const std::uint64_t other = ((t + 0x7676767676767676ull) | t) & 0x8080808080808080ull;
  return other == 0 ? 8 : std::countr_zero(other) / 8;
}

// The value of the first n (0 to 7) characters of the word, all digits: they are moved to the
// end of the word behind zeros, and the eight digits are combined in lanes, pairs, then halves.
std::uint32_t digits_value(std::uint64_t x, int n) {
  if (n == 0) return 0;
  std::uint64_t v = (x << (8 * (8 - n))) | (zero_chars >> (8 * n));
  v -= zero_chars;
  v = v * 10 + (v >> 8);
  v = (((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
       (((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
  return static_cast<std::uint32_t>(v);
}

// A field of 8 to 16 characters as two words read once: its first eight characters, and
// characters 8 to 15 with blanks from the field's end on. Every word of the field (blanks behind
// its end) is cut from those two in registers.
struct field_words {
  std::uint64_t first;
  std::uint64_t second;

  field_words(const char* field, std::size_t w)
      : first(load_word(field)),
        second(w == 8    ? blank_chars
               : w == 16 ? load_word(field + 8)
                         : (load_word(field + w - 8) >> (8 * (16 - w))) | (blank_chars << (8 * (w - 8)))) {}

  // The eight characters from position `pos` (0 to 16).
  std::uint64_t at(std::size_t pos) const {
    if (pos == 0) return first;
    if (pos < 8) return (first >> (8 * pos)) | (second << (64 - 8 * pos));
    if (pos == 8) return second;
    if (pos < 16) return (second >> (8 * (pos - 8))) | (blank_chars << (64 - 8 * (pos - 8)));
    return blank_chars;
  }
};

// read_plain_f32 for a field of 8 to 16 characters, word by word: leading blanks, a sign, at
// most 7 digits, the point, at most 7 digits, trailing blanks. The field's first and last eight
// characters are read once (field_words), so that nothing is read back from memory just
// written. False for any other field, which read_plain_f32 then reads; what this reads, it
// reads to the same value.
bool read_plain_f32_words(const char* field, std::size_t w, float& out) {
  if (w < 8 || w > 16) return false;
  const field_words words(field, w);
  const std::uint64_t lead = words.first ^ blank_chars;
  if (lead == 0) return false;
  std::size_t i = static_cast<std::size_t>(std::countr_zero(lead) / 8);
  bool negative = false;
  const char c = static_cast<char>(words.at(i));
  if (c == '-' || c == '+') {
    negative = c == '-';
    ++i;
  }
  const std::uint64_t whole = words.at(i);
  const int n1 = leading_digits(whole);
  if (n1 == 8 || static_cast<char>(whole >> (8 * n1)) != '.') return false;
  const std::size_t j = i + static_cast<std::size_t>(n1) + 1;
  const std::uint64_t part = words.at(j);
  const int n2 = leading_digits(part);
  if (n2 == 8 || n1 + n2 == 0 || n1 + n2 > 9) return false;
  const std::size_t k = j + static_cast<std::size_t>(n2);
  const std::size_t rest = w - k;  // blanks up to the field's end
  if (rest > 8) return false;
  if (rest > 0 && ((words.at(k) ^ blank_chars) & (~0ull >> (8 * (8 - rest)))) != 0) return false;
  const std::uint64_t value = std::uint64_t{digits_value(whole, n1)} * itens[n2] + digits_value(part, n2);
  if (value > (1u << 24)) return false;
  float v = static_cast<float>(value);
  v /= float_tens[n2];
  out = negative ? -v : v;
  return true;
}

// The fields of a planned read from one record, in order, as the general reading cuts them: a
// numeric field ends at w characters, the record's end or a comma (consumed); X stops at the
// record's end.
void read_fields(const plan& p, std::span<const item> items, std::string_view record) {
  std::size_t pos = 0;
  const std::size_t size = record.size();
  for (const step& s : p.steps) {
    if (s.op == step_op::skip) {
      if (pos < size) pos = std::min(pos + static_cast<std::size_t>(s.w), size);
      continue;
    }
    char* v = const_cast<char*>(value_at(items, s));
    const std::size_t w = static_cast<std::size_t>(s.w);
    const std::string_view avail = pos < size ? record.substr(pos, w) : std::string_view{};
    if (s.kind == fk::a) {
      read_character_field(avail, w, v, s.size);
      pos += avail.size();
      continue;
    }
    if (exact_division && s.size == 4 && s.kind != fk::i && avail.size() == w) {
      float x;
      if (read_plain_f32_words(avail.data(), w, x) || read_plain_f32(avail.data(), avail.data() + w, x)) {
        std::memcpy(v, &x, 4);
        pos += w;
        continue;
      }
    }
    std::string_view field = avail;
    const std::size_t comma = field.find(',');
    if (comma != std::string_view::npos) field = field.substr(0, comma);
    pos += field.size() + (comma != std::string_view::npos ? 1 : 0);
    if (s.kind == fk::i)
      read_integer_field(field, blanks::null, v, s.size);
    else
      read_real_field(field, blanks::null, s.d, 0, v, s.size);
  }
}

}  // namespace

void set_record_plans(bool on) { plans_on.store(on, std::memory_order_relaxed); }
bool record_plans() { return plans_on.load(std::memory_order_relaxed); }

namespace {

// The digits of a fixed field: those of `kept` followed by `drop` zeros, `all` of them, the last
// d after the point.
struct fixed_digits {
  std::uint64_t kept;
  int drop;
  int all;
  bool negative;
};

// A field of w asterisks: the value needs more than w columns.
bool fill_stars(char* end, std::int32_t w) {
  std::memset(end - w, '*', static_cast<std::size_t>(w));
  return true;
}

// The digits shown of a = |value|, scaled = a * 10^D, rounded half up at the field's last
// decimal. At most 7 digits are shown: a value of more is rounded at its 7th digit and the rest
// print as zeros. The place of the rounding is chosen without a branch, since values of both
// kinds alternate. A value too small to show has no digit and no sign.
template <int D>
fixed_digits round_fixed(double a, double scaled, bool negative) {
  constexpr int d = D;
  if (scaled < 1) {
    if (scaled * 10 < 1) return {0, 0, 1, false};
    return {scaled >= 0.5 ? 1u : 0u, 0, 1, negative};  // the first digit is the one after the last shown
  }
  const int t = digit_count(static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled)));
  const int drop = t > 7 ? t - 7 : 0;
  std::uint64_t kept;
  if (drop <= d) {
    kept = static_cast<std::uint64_t>(static_cast<std::int64_t>(a * tens[d - drop] + 0.5));
  } else {  // a value of 10^7 or more is a whole number
    const std::uint64_t whole = static_cast<std::uint64_t>(static_cast<std::int64_t>(a));
    kept = (whole + 5 * itens[drop - d - 1]) / itens[drop - d];
  }
  const int all = t + (kept >= itens[t - drop] ? 1 : 0);  // the rounding carried into a new first digit
  return {kept, drop, all, negative};
}

// A field of at most eight digits: its nine last characters come from one word of its eight
// digits. Those in front of the point stay, the point goes in, and those after it move up one
// place; the integer part's leading zeros become blanks.
template <int D>
void put_nine(char* end, const fixed_digits& g, int before) {
  constexpr int d = D;
  const std::uint64_t q = eight_digits(static_cast<std::uint32_t>(g.kept * itens[g.drop]));
  std::uint64_t lo = q;
  char last = '.';
  if constexpr (d > 0 && d <= 8) {
    constexpr std::uint64_t front = d >= 8 ? 0 : ~0ull >> (8 * d);  // the 8 - d characters in front of the point
    constexpr int at = 8 * (8 - (d <= 8 ? d : 8));  // where the point goes
    constexpr std::uint64_t dot = 0xFFull << at;
    lo = (q & front) | (std::uint64_t{'.'} << at) | ((q << 8) & ~(front | dot));
    last = static_cast<char>(q >> 56);
  }
  char* const nine = end - 9;
  store_chars(nine, blank_leading(lo, d + before));
  end[-1] = last;
  nine[8 - d - before - 1] = g.negative ? '-' : ' ';
}

// A field of at most sixteen digits, eight at most on each side of the point. The digit string
// (kept's digits, then zeros) is one word of its first eight characters: every character after
// them is a zero. Both parts are stored as whole words cut from it; the integer part's leading
// places are blanks in the register, so everything written in front of the field is blanks, and
// the fraction's word is stored first, as the point and the integer part then cover what it
// wrote in front of the point.
void put_words(char* end, const fixed_digits& g, int before, int d) {
  char* const point = end - d - 1;
  const int k = g.all - g.drop;  // kept's digits, 1 to 8
  const std::uint64_t dw = eight_digits(static_cast<std::uint32_t>(g.kept));
  const std::uint64_t string = k == 8 ? dw : (dw >> (8 * (8 - k))) | (zero_chars << (8 * k));
  if (d > 0) {
    // The eight characters of the string that end at its character `all`, zeros in front of
    // its first one.
    std::uint64_t tail = zero_chars;  // all = 16: only zeros
    if (g.all == 8)
      tail = string;
    else if (g.all < 8)
      tail = (string << (8 * (8 - g.all))) | (zero_chars >> (8 * g.all));
    else if (g.all < 16)
      tail = (string >> (8 * (g.all - 8))) | (zero_chars << (8 * (16 - g.all)));
    store_chars(end - 8, tail);
  }
  *point = '.';
  const std::uint64_t head = before == 0 ? 0 : before == 8 ? string : string << (8 * (8 - before));
  store_chars(point - 8, blank_leading(head, before));
  point[-before - 1] = g.negative ? '-' : ' ';
}

// Any other field, two digits at a time.
void put_pairs(char* end, const fixed_digits& g, int before, int d) {
  std::uint64_t n = g.kept * itens[g.drop];
  char* o = put_digits(end, n, d);
  *--o = '.';
  o = put_digits(o, n, before);
  if (g.negative) o[-1] = '-';
}

// The field for d = D, so that the powers of ten and the digit loops are constants.
template <int D>
bool edit_fixed(char* end, float value, std::int32_t w) {
  constexpr int d = D;
  const double a = std::fabs(static_cast<double>(value));
  const double scaled = a * tens[d];  // exact: 24 bits times 5^d fits 53
  // The field needs more than w columns once the digits before the point reach w.
  if (w == 0 || scaled >= tens[w - 1]) return fill_stars(end, w);
  const fixed_digits g = round_fixed<D>(a, scaled, std::signbit(value) && value != 0);
  const int before = g.all > d ? g.all - d : (d == 0 ? 1 : 0);  // no digit before the point shows as 0 only without decimals
  if ((g.negative ? 1 : 0) + before + 1 + d > w) return fill_stars(end, w);
  if (d <= 8 && g.all <= 8)  // (d of 9 never gets here)
    put_nine<D>(end, g, before);
  else if (d <= 8 && before <= 8 && g.all <= 16)
    put_words(end, g, before, d);
  else
    put_pairs(end, g, before, d);
  return true;
}

f32_editor f32_editor_for(std::int32_t w, std::int32_t d) {
  if (w < 0 || w > 19) return nullptr;
  switch (d) {
    case 0: return edit_fixed<0>;
    case 1: return edit_fixed<1>;
    case 2: return edit_fixed<2>;
    case 3: return edit_fixed<3>;
    case 4: return edit_fixed<4>;
    case 5: return edit_fixed<5>;
    case 6: return edit_fixed<6>;
    case 7: return edit_fixed<7>;
    case 8: return edit_fixed<8>;
    case 9: return edit_fixed<9>;
    default: return nullptr;
  }
}

}  // namespace

bool edit_f32(char* end, float value, std::int32_t w, std::int32_t d) {
  const f32_editor edit = f32_editor_for(w, d);
  return edit != nullptr && std::isfinite(value) && edit(end, value, w);
}

bool write_planned(const format& f, std::span<const item> items, record_sink* sink, const internal_unit* internal,
                   std::string& scratch) {
  if (!record_plans()) return false;
  std::unique_ptr<entry> own;
  const plan* p = find_plan(f, items, true, own);
  if (p == nullptr) return false;
  if (internal != nullptr && (internal->count == 0 || static_cast<std::size_t>(p->length) > internal->len))
    return false;
  char room[front_room + longest_planned + 64];
  char* const rec = room + front_room;
  const std::size_t used = build_record(*p, f, items, rec, scratch);
  if (sink != nullptr) {
    sink->put_record(std::string_view(rec, used), false);
  } else {
    if (used > 0) std::memcpy(internal->data, rec, used);
    std::memset(internal->data + used, ' ', internal->len - used);
  }
  return true;
}

bool read_planned(const format& f, std::span<const item> items, record_source* source, std::string* line,
                  const internal_unit* internal) {
  if (!record_plans()) return false;
  std::unique_ptr<entry> own;
  const plan* p = find_plan(f, items, false, own);
  if (p == nullptr) return false;
  std::string_view record;
  if (source != nullptr) {
    if (!source->get_record_view(*line, record)) throw end_of_input{};
  } else {
    if (internal->count == 0) throw end_of_input{};
    record = std::string_view(internal->data, internal->len);
  }
  read_fields(*p, items, record);
  return true;
}

}  // namespace recio::detail
