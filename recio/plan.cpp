// Record plans: a simple statement's record laid out once in fixed columns, then built or cut
// for every statement of that format and item shape without the format walker.
#include "recio/plan.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "recio/chars.h"
#include "recio/edit.h"
#include "recio/fields.h"
#include "recio/run_state.h"
#include "recio/statement.h"

namespace recio::detail {
namespace {

// The longest record a plan lays out; longer ones take the general path.
constexpr std::int32_t longest_planned = 1024;
// The bytes in front of a planned record that a field at its start may fill with blanks.
constexpr std::int32_t front_room = 16;

enum class step_op : std::uint8_t { literal, skip, field };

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
  bool common32 = false;    // input real field of a 32-bit value and 8 to 16 columns, whose
                            // common form read_common_f32 reads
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
    const bool real = fi.kind != fk::i && fi.kind != fk::a;
    p_->steps.push_back({step_op::field, fi.kind, w, fi.d, fi.e, column32(), index, it.size, offset,
                         output_ && fi.kind == fk::f && it.size == 4 ? f32_editor_for(w, fi.d) : nullptr,
                         !output_ && real && it.size == 4 && w >= 8 && w <= 16});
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

}  // namespace

// What a statement site keeps: the plan of its format for one direction and item shapes.
struct site_access {
  // The plan the site keeps for these items: true, with `p` (null when no plan serves), or
  // false when the site has none for them.
  static bool kept(const statement_site& s, std::span<const item> items, bool output, const plan*& p) {
    if (s.found_ != (output ? 2 : 1) || s.items_ != items.size() || s.format_items_ != s.f_->items.size())
      return false;
    // Every difference of every item in one word, tested once.
    std::uint64_t differs = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const statement_site::shape& h = s.shapes_[i];
      differs |= (static_cast<std::uint64_t>(h.kind) ^ static_cast<std::uint64_t>(items[i].kind)) |
                 (std::uint64_t{h.size} ^ items[i].size) | (std::uint64_t{h.count} ^ items[i].count);
    }
    if (differs != 0) return false;
    p = static_cast<const plan*>(s.plan_);
    return true;
  }

  static void keep(statement_site& s, std::span<const item> items, bool output, const plan* p) {
    if (items.size() > statement_site::most_items) return;
    for (std::size_t i = 0; i < items.size(); ++i) s.shapes_[i] = {items[i].kind, items[i].size, items[i].count};
    s.items_ = static_cast<std::uint8_t>(items.size());
    s.format_items_ = s.f_->items.size();
    s.plan_ = p;
    s.found_ = output ? 2 : 1;
  }
};

namespace {

// The plan of a statement: the one its site keeps, else found on the format's shelf and kept by
// the site. A plan of the statement's own (no cell left on the shelf) is not kept: it lives in
// `own` for this statement only.
inline const plan* site_plan(const format& f, std::span<const item> items, bool output, statement_site* site,
                             std::unique_ptr<entry>& own) {
  const plan* p = nullptr;
  if (site != nullptr && site_access::kept(*site, items, output, p)) return p;
  p = find_plan(f, items, output, own);
  if (site != nullptr && own == nullptr) site_access::keep(*site, items, output, p);
  return p;
}

const char* value_at(std::span<const item> items, const step& s) {
  return static_cast<const char*>(items[s.item].data) + s.offset;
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

// The n characters at v into the columns from `at`: a short text (a name) as at most two
// overlapping words, not through a call.
inline void copy_chars(char* at, const char* v, std::size_t n) {
  if (n > 8) {
    std::memcpy(at, v, n);
  } else if (n >= 4) {
    std::memcpy(at, v, 4);
    std::memcpy(at + n - 4, v + n - 4, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) at[i] = v[i];
  }
}

// The A field of step s for the element at v, into the w columns from `at`, which hold blanks:
// Aw of a longer element takes its first w characters; of a shorter one, blanks first. True
// when its columns are part of the record; an empty element or no width writes nothing.
inline bool put_chars(char* at, const step& s, const char* v) {
  const std::int32_t len = static_cast<std::int32_t>(s.size);
  if (len == 0 && s.w >= len) return false;
  if (s.w <= len)
    copy_chars(at, v, static_cast<std::size_t>(s.w));
  else
    copy_chars(at + (s.w - len), v, static_cast<std::size_t>(len));
  return s.w > 0;
}

// The I or real field of step s for the value at v, into the w columns from `at`, which hold
// blanks, when the fast 32-bit F editor has not taken it. True when its columns are part of the
// record; an Iw.0 field of zero writes nothing.
bool put_field(char* at, const step& s, const char* v, std::string& scratch) {
  switch (s.kind) {
    case fk::i: {
      const std::int64_t x = integer_at(v, s.size);
      if (s.d == 0 && x == 0) return false;  // Iw.0 of zero writes nothing
      scratch.clear();
      edit_integer(scratch, x, s.w, s.d, false);
      std::memcpy(at + s.w - scratch.size(), scratch.data(), scratch.size());
      return true;
    }
    default: {
      edit_real_field_at(at + s.w, s, real_at(v, s.size), s.size == 4, scratch);
      return true;
    }
  }
}

// One step of a planned write into the record at rec; true when its columns are part of the
// record. A finite 32-bit value of an F field goes straight to its fast editor.
inline bool put_step(const step& s, const format& f, std::span<const item> items, char* rec, std::string& scratch) {
  char* const at = rec + s.column;
  if (s.f32 != nullptr) {  // a field step
    float x;
    std::memcpy(&x, value_at(items, s), 4);
    if (std::isfinite(x)) return s.f32(at + s.w, x, s.w);
  }
  switch (s.op) {
    case step_op::skip: return false;
    case step_op::literal:
      if (s.w == 0) return false;
      std::memcpy(at, f.text.data() + s.offset, static_cast<std::size_t>(s.w));
      return true;
    case step_op::field:
      if (s.kind == fk::a) return put_chars(at, s, value_at(items, s));
      return put_field(at, s, value_at(items, s), scratch);
  }
  return false;
}

// Builds the record of a planned write in rec (plan length columns, blank filled, with
// front_room bytes in front of it) and returns the columns up to its last character: the blanks
// owed behind it are not part of the record. The steps are taken from the last to the first,
// because a 32-bit F field may write blanks into the columns in front of it, which belong to
// steps still to come. The steps' columns follow each other, so the record ends where the last
// step that writes ends; the steps in front of that one need no account of it.
std::size_t build_record(const plan& p, const format& f, std::span<const item> items, char* rec,
                         std::string& scratch) {
  std::memset(rec - front_room, ' ', static_cast<std::size_t>(p.length + front_room));
  auto it = p.steps.rbegin();
  const auto end = p.steps.rend();
  std::int32_t used = 0;
  for (; it != end; ++it)
    if (put_step(*it, f, items, rec, scratch)) {
      used = it->column + it->w;
      ++it;
      break;
    }
  for (; it != end; ++it) put_step(*it, f, items, rec, scratch);
  return static_cast<std::size_t>(used);
}

// ---- input

// The fields of a planned read from one record, in order, as the general reading cuts them: a
// numeric field ends at w characters, the record's end or a comma (consumed); X stops at the
// record's end. A 32-bit real field that lies whole in the record is first offered to the
// one-pass reader of its common form, before anything else is asked of its step.
// A field that fails carries its place on record `number`.
void read_fields(const plan& p, std::span<const item> items, std::string_view record, std::int64_t number) {
  std::size_t pos = 0;  // never beyond the record's end
  const std::size_t size = record.size();
  for (const step& s : p.steps) {
    if (s.common32 && size - pos >= static_cast<std::size_t>(s.w) &&
        read_common_f32(record.data() + pos, static_cast<std::size_t>(s.w), const_cast<char*>(value_at(items, s)))) {
      pos += static_cast<std::size_t>(s.w);
      continue;
    }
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
    std::string_view field = avail;
    const std::size_t comma = field.find(',');
    if (comma != std::string_view::npos) field = field.substr(0, comma);
    const std::size_t at = pos;
    pos += field.size() + (comma != std::string_view::npos ? 1 : 0);
    try {
      if (s.kind == fk::i)
        read_integer_field(field, blanks::null, v, s.size);
      else
        read_real_field(field, blanks::null, s.d, 0, v, s.size);
    } catch (run_error& e) {
      e.at(field_place(number, at, field, descriptor_text(s.kind, s.w, s.d)));
      throw;
    }
  }
}

}  // namespace

void set_record_plans(bool on) { run().settings.plans = on; }
bool record_plans() { return run().settings.plans; }

bool write_planned(const format& f, std::span<const item> items, record_sink* sink, const internal_unit* internal,
                   std::string& scratch, statement_site* site) {
  if (!record_plans()) return false;
  std::unique_ptr<entry> own;
  const plan* p = site_plan(f, items, true, site, own);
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
                  const internal_unit* internal, statement_site* site) {
  if (!record_plans()) return false;
  std::unique_ptr<entry> own;
  const plan* p = site_plan(f, items, false, site, own);
  if (p == nullptr) return false;
  std::string_view record;
  if (source != nullptr) {
    if (!source->get_record_view(*line, record)) throw end_of_input{};
  } else {
    if (internal->count == 0) throw end_of_input{};
    record = std::string_view(internal->data, internal->len);
  }
  read_fields(*p, items, record, source != nullptr ? source->records_read() : 1);
  return true;
}

}  // namespace recio::detail
