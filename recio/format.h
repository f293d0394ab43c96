// Format text in the FORMAT edit-descriptor notation, compiled once into an immutable list of
// items that every formatted read and write statement walks.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "recio/errors.h"
#include "recio/items.h"

namespace recio {

enum class fk : std::uint8_t {
  group,       // r( ... ): the start of a group, repeated r times
  group_end,   // the ")" closing a group
  i, f, e, d, g, l, a, z,   // data items
  literal,     // 'text' or nHtext
  tr,          // nX, TRn
  t,           // Tn
  tl,          // TLn
  scale,       // kP
  slash,       // /
  colon,       // :
  keep_line,   // \ or $
  plus_on,     // SP
  plus_off,    // S, SS
  blank_null,  // BN
  blank_zero,  // BZ
  end,         // the final ")": carries the reversion point
  error,       // a fault in the text, raised when a statement reaches it
};

constexpr bool is_data(fk k) { return k >= fk::i && k <= fk::z; }

// What walking a group's body once more can change. Only a body with a data item, a literal
// or a slash transfers something on every pass; the settings (S, SP, SS, BN, BZ, kP), colons
// and keep-line items of a body without data items come out the same after any number of
// passes, and moves alone change only the column.
enum class group_body : std::uint8_t { transfers, moves, settings };

// Groups nest at most this deep inside the outer parentheses.
inline constexpr int max_group_depth = 16;

// One item of a compiled format. Each field belongs to the kinds named beside it; the others
// leave it at its default.
struct format_item {
  fk kind;
  group_body body = group_body::transfers;  // group_end: what a further pass of the body changes
  std::uint16_t spare = 0;  // unused: every byte of an item belongs to a field, so items compare as bytes
  std::int32_t repeat = 1;  // data items and groups: the repeat count, at least 1
  // Data items
  std::int32_t w = 0;  // the width; A and Z: 0 when none is given
  std::int32_t d = 1;  // digits after the point; I: the least number of digits m
  std::int32_t e = 2;  // exponent digits
  // Control items
  std::int32_t n = 0;         // TR (also nX), T, TL: the column count; scale: k
  std::int32_t text_at = 0;   // literal: where its text starts in format::text
  std::int32_t text_len = 0;  // literal: its length
  std::int32_t partner = 0;   // group: index of its group_end; group_end: index of its group
  std::int32_t moves = -1;    // group_end of a body of moves: its entry in format::moves
  std::int32_t revert = -1;   // end: index of the reversion point, -1 when there is none
  std::int32_t error = 0;     // error: the format error number
  // error: n is the fault's position in the format text; text_at and text_len give the whole
  // text in format::text, followed there by the w characters that say where it came from.

  friend bool operator==(const format_item& a, const format_item& b) {
    return std::memcmp(&a, &b, sizeof(format_item)) == 0;
  }
};
static_assert(std::has_unique_object_representations_v<format_item>);

// A group whose body holds only moves and settings, taken whole on output: its passes map the
// column c to max(c + a, b) (a saturated at +-2^62; a of -2^62 for a body that sets the column
// outright), and they leave the settings as its last setting items set them.
struct move_group {
  std::int64_t a;
  std::int64_t b;
  std::int32_t scale;         // the last kP, when has_scale
  std::int8_t plus;           // the last SP (1) or S/SS (0), -1 for none
  std::int8_t blank_zero;     // the last BZ (1) or BN (0), -1 for none
  bool has_scale;
  bool has_colon;             // the final scan stops at a colon: such a group is walked
  bool has_keep_line;
};

namespace detail {

struct plan_shelf;

// The record plans (plan.h) of one format object. Each is laid out on the first statement of
// its item shape and put on the shelf once, never changed afterwards, so statements in any
// number of threads read them without locks. A copy of the format starts with an empty shelf
// of its own; a moved-from format has none, and its statements then lay out their plans afresh.
class format_plans {
 public:
  format_plans();
  ~format_plans();
  format_plans(const format_plans&);
  format_plans(format_plans&&) noexcept;
  format_plans& operator=(const format_plans&);
  format_plans& operator=(format_plans&&) noexcept;

  plan_shelf* shelf() const { return shelf_.get(); }

 private:
  std::unique_ptr<plan_shelf> shelf_;
};

}  // namespace detail

// A compiled format: built by compile_format, only read afterwards, reusable for any number of
// statements, also at once from several threads.
struct format {
  std::vector<format_item> items;  // always ends with an end item or an error item
  std::string text;                // the literal texts, one after the other
  std::vector<move_group> moves;   // indexed by the `moves` of a group_end item of such a group
  detail::format_plans plans;      // describes the items and text as compiled
};

// Compiles format text. Never fails as a call: a fault becomes an error item at the place where
// it is found, and the list ends there, so the items in front of it still work. `origin` says
// where the text came from ("ifmt in run.cmd, line 4"), for the report of such a fault; without
// it the report calls the text the program's own format.
format compile_format(std::string_view text, std::string_view origin = {});

namespace detail {

// The place of a fault in the format text, as the error item keeps it.
place format_place(const format& f, const format_item& error);

// A data item's edit descriptor as a report shows it: "F10.4", "I5", "A8", "A".
std::string descriptor_text(fk kind, std::int32_t w, std::int32_t d);

// The place of a field of an input record that failed: columns from `at` (0-based) over the
// field's characters, on record `record`; the file is filled in by the statement.
place field_place(std::int64_t record, std::size_t at, std::string_view field, std::string descriptor);

// What a statement does for the control items that the interpreter meets.
class format_actions {
 public:
  virtual ~format_actions() = default;
  virtual void literal(std::string_view text) = 0;      // output writes it; input fails with 6509
  virtual void move(fk kind, std::int32_t n) = 0;       // fk::tr, fk::t or fk::tl
  virtual void next_record() = 0;                       // slash, or reversion at the end item
  // The column that moves start from, or -1 when it is not known.
  virtual std::int64_t column() const { return -1; }
  // True when every move maps the column c to max(c + a, b) and nothing else (output records,
  // where a column may lie beyond the record's end): a group of moves is then taken whole
  // through set_column.
  virtual bool moves_add_up() const { return false; }
  virtual void set_column(std::int64_t) {}
};

// Walks a compiled format for one statement: groups, repeat counts, reversion and the control
// items. Statement settings (scale factor, plus signs, blanks) start afresh for every walker.
class format_walker {
 public:
  format_walker(const format& f, format_actions& actions, bool blank_zero = false);

  // Advances to the data item that serves the next value, acting on control items on the way.
  // Throws run_error at an error item, or with the kind-check number of `value_kind` when the
  // format ends without a reversion point or the data item does not serve that kind (I only
  // integers, L only logicals, F/E/D/G only reals and complex parts, A and Z anything).
  const format_item& next_data(item_kind value_kind);

  // After the last value: acts on items until a data item, a colon or the end item.
  void final_scan();

  std::int32_t scale() const { return scale_; }
  bool plus() const { return plus_; }
  bool blank_zero() const { return blank_zero_; }
  bool keep_line() const { return keep_line_; }

 private:
  // Set whole when a group opens; left uninitialised before, so that a walker costs nothing to
  // make (one is made for every statement).
  struct open_group {
    std::int32_t start;
    std::int32_t remaining;
    std::int64_t column;  // where the last pass of a body of moves began
  };
  void act(const format_item& it);  // one control item at pos_
  bool take_whole(const format_item& group);  // a group of moves at once, on output
  void open_group_at(const format_item& group);
  // At a group's end: true when the walk goes back to its first item for another pass.
  bool pass_again(const format_item& group_end);
  const format& f_;
  format_actions& actions_;
  std::int32_t pos_ = 0;        // next item to act on
  std::int32_t current_ = -1;   // the data item being served
  std::int32_t owed_ = 0;       // repeats still owed by the current data item
  open_group stack_[max_group_depth];
  std::int32_t depth_ = 0;
  std::int32_t scale_ = 0;
  bool plus_ = false;
  bool blank_zero_;
  bool keep_line_ = false;
  bool final_ = false;  // in the final scan
};

}  // namespace detail
}  // namespace recio
