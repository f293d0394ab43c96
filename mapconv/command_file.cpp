#include "mapconv/command_file.h"

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <variant>

#include "recio/errors.h"
#include "recio/files.h"
#include "recio/format.h"
#include "recio/input.h"
#include "recio/list.h"
#include "recio/output.h"
#include "recio/run.h"

namespace mapconv {
namespace {

constexpr int line_length = 80;
constexpr std::size_t field_length = text_setting_length;  // value texts and the conversion field

constexpr int list_length = 3;
constexpr std::size_t name_length = 6;

// Where a setting's value goes; the kind of a setting is the type of its member: a whole
// number, a real, a text (56 characters, or 3 for dcon) or a list of up to three reals.
using setting_member = std::variant<std::int32_t settings::*, float settings::*, text_setting settings::*,
                                    std::array<char, 3> settings::*, float (settings::*)[list_length]>;

struct setting_row {
  std::string_view name;  // as written in the command file, at most six characters
  setting_member member;
};

// The settings table, in the order of the settings. A new setting is one row here and its
// member in settings.
constexpr setting_row table[] = {
    {"iproj", &settings::iproj}, {"ianom", &settings::ianom},   {"janom", &settings::janom},
    {"ieast", &settings::ieast}, {"irec", &settings::irec},     {"jrec", &settings::jrec},
    {"phi1", &settings::phi1},   {"phi2", &settings::phi2},     {"sca", &settings::sca},
    {"s1", &settings::s1},       {"s2", &settings::s2},         {"ifile", &settings::ifile},
    {"ofile", &settings::ofile}, {"ifmt", &settings::ifmt},     {"ofmt", &settings::ofmt},
    {"dcon", &settings::dcon},   {"baslat", &settings::baslat}, {"cm", &settings::cm},
};

bool is_list(const setting_row& row) {
  return std::holds_alternative<float (settings::*)[list_length]>(row.member);
}
bool is_text(const setting_row& row) {
  return std::holds_alternative<text_setting settings::*>(row.member) ||
         std::holds_alternative<std::array<char, 3> settings::*>(row.member);
}

enum class fault { no_beginning, no_value, no_ending_apostrophe, non_numeric, no_delimiter,
                   not_included, too_many_values, value_too_long };

// The message record of a fault: its pieces in order, the 6-character name (blank padded)
// between `before` and `after` when `named`.
struct fault_message {
  std::string_view before[2];
  bool named;
  std::string_view after;
};

constexpr std::string_view in_variable = "error in namelist variable ";

constexpr fault_message messages[] = {
    /* no_beginning */ {{" error in namelist;no beginning & or $"}, false, {}},
    /* no_value */ {{in_variable}, true, " no  value"},
    /* no_ending_apostrophe */ {{in_variable}, true, " no ending apostrophy"},
    /* non_numeric */
    {{"missing first apostropy or a non numeric", " character in namelist variable "}, true, {}},
    /* no_delimiter */ {{in_variable}, true, " no delimiter"},
    /* not_included */ {{" error in namelist - "}, true, " variable not included"},
    /* too_many_values */ {{in_variable}, true, " too many values"},
    /* value_too_long */ {{in_variable}, true, " value longer than 56 bytes"},
};
static_assert(std::size(messages) == static_cast<std::size_t>(fault::value_too_long) + 1);

bool is_separator(char c) { return c == ' ' || c == ','; }
bool is_marker(char c) { return c == '&' || c == '$'; }
bool ends_plain(char c) { return is_separator(c) || is_marker(c); }
bool is_numeric(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e' ||
         c == 'D' || c == 'd';
}

const recio::format& line_format() {
  static const recio::format f = recio::compile_format("(A)");
  return f;
}

class reader {
 public:
  reader(recio::unit u, settings& s, setting_lines* where) : u_(u), s_(s), where_(where) {
    if (where_ != nullptr) where_->file = recio::unit_name(u);
  }

  void run() {
    find_group();
    int p = start_;
    for (;;) {
      // Seek the next item across blanks, commas and line ends.
      while (p <= line_length && is_separator(at(p))) ++p;
      if (p > line_length) {
        if (!next_line()) return;
        p = 1;
        continue;
      }
      if (is_marker(at(p))) return;
      if (!item(p)) return;
    }
  }

 private:
  char at(int p) const { return line_[p - 1]; }

  bool next_line() {
    if (recio::read_formatted(u_, line_format(), {recio::chars(line_, line_length)}, recio::takes::end) != 0)
      return false;
    ++line_number_;
    return true;
  }

  // The group starts at the first marker that has a blank after it on its line; the scan
  // goes on at that blank (the marker and the group name before it are not compared).
  void find_group() {
    for (;;) {
      if (!next_line())
        no_beginning();
      for (int p = 1; p <= line_length; ++p) {
        if (!is_marker(at(p))) continue;
        for (int q = p + 1; q <= line_length; ++q) {
          if (at(q) == ' ') {
            start_ = q;
            return;
          }
        }
        break;  // no blank after the first marker: none after a later one either
      }
    }
  }

  // One item from its name at p on; p comes back at the next place to seek an item. Returns
  // false when the group has ended.
  bool item(int& p) {
    for (;;) {
      take_name(p);
      // The value: past blanks and "=" signs, on the name's line.
      while (p <= line_length && (at(p) == ' ' || at(p) == '=')) ++p;
      if (p > line_length) fail(fault::no_value);
      char end = 0;
      bool quoted = at(p) == '\'';
      std::string_view value = quoted ? take_quoted(p) : take_plain(p, end);
      const setting_row* row = look_up();
      if (row == nullptr) fail(fault::not_included);
      assign(*row, value, quoted, 1);
      if (!quoted && is_marker(end)) return false;
      if (!is_list(*row)) return true;
      // Further values of a list, on the same line.
      switch (take_list(*row, p)) {
        case list_end::group_end: return false;
        case list_end::line_end: return true;
        case list_end::next_name: continue;
      }
    }
  }

  void take_name(int& p) {
    name_.fill(' ');
    std::size_t n = 0;
    while (p <= line_length && at(p) != ' ' && at(p) != '=') {
      if (n < name_length) name_[n++] = at(p);
      ++p;
    }
    ++p;  // past the character that ended the name
  }

  std::string_view take_quoted(int& p) {
    int first = p + 1;
    int q = first;
    while (q <= line_length && at(q) != '\'') ++q;
    if (q > line_length) fail(fault::no_ending_apostrophe);
    p = q + 1;
    return checked(first, q);
  }

  std::string_view take_plain(int& p, char& end) {
    int first = p;
    int q = p;
    while (q <= line_length && !ends_plain(at(q))) {
      if (!is_numeric(at(q))) fail(fault::non_numeric);
      ++q;
    }
    if (q > line_length) fail(fault::no_delimiter);
    end = at(q);
    p = q + 1;
    return checked(first, q);
  }

  // The value between columns first and last (exclusive); a value text holds 56 characters,
  // and a longer one is refused rather than cut.
  std::string_view checked(int first, int last) {
    if (last - first > static_cast<int>(field_length)) fail(fault::value_too_long);
    return {line_ + first - 1, static_cast<std::size_t>(last - first)};
  }

  enum class list_end { group_end, line_end, next_name };

  // The second and third value of baslat or cm: plain values gathered up to a blank, a comma
  // or a marker, or quoted values. A letter ends the list and begins the next name; characters
  // gathered for a value that the letter interrupts are dropped.
  list_end take_list(const setting_row& row, int& p) {
    int element = 1;
    int first = 0;  // column of the first gathered character, 0 while nothing is gathered
    for (;; ++p) {
      if (p > line_length) {
        // A value running into the end of the line has no delimiter.
        if (first != 0) fail(fault::no_delimiter);
        return list_end::line_end;
      }
      char c = at(p);
      if (first == 0) {
        if (is_separator(c)) continue;
        if (is_marker(c)) return list_end::group_end;
        if (c == '\'') {
          std::string_view value = take_quoted(p);
          next_element(element);
          assign(row, value, true, element);
          --p;  // the loop steps past the closing quote
          continue;
        }
      }
      if (c > '9') return list_end::next_name;
      if (first != 0 && ends_plain(c)) {
        std::string_view value = checked(first, p);
        next_element(element);
        assign(row, value, false, element);
        first = 0;
        if (is_marker(c)) return list_end::group_end;
        continue;
      }
      if (first == 0) first = p;
    }
  }

  void next_element(int& element) {
    if (++element > list_length) fail(fault::too_many_values);
  }

  // The row of the name: the six characters compare with the row's name blank padded.
  const setting_row* look_up() const {
    for (const setting_row& row : table) {
      std::array<char, name_length> padded;
      assign_text(padded, row.name);
      if (padded == name_) return &row;
    }
    return nullptr;
  }

  void assign(const setting_row& row, std::string_view value, bool quoted, int element) {
    // A quoted text is taken as it stands. A number, whether written plain or in quotes, is read
    // from its text; an empty one is no value at all. A text given as a number is converted
    // (and must convert) and then keeps its text.
    if (!(quoted && is_text(row)) && value.empty()) fail(fault::no_value);
    note_line(row);
    try {
      convert(row, value, quoted, element);
    } catch (recio::run_error& e) {
      // The conversion reads a field of the program's own: the user's place is the value in
      // the command file.
      e.where() = value_place(row, value);
      throw;
    }
  }

  void note_line(const setting_row& row) {
    if (where_ == nullptr) return;
    for (auto& [name, line] : where_->lines) {
      if (name == row.name) {
        line = line_number_;
        return;
      }
    }
    where_->lines.emplace_back(std::string(row.name), line_number_);
  }

  recio::place value_place(const setting_row& row, std::string_view value) const {
    recio::place p;
    p.what = recio::place::kind::value;
    p.file = recio::unit_name(u_);
    p.record = line_number_;
    p.first = value.data() - line_ + 1;
    p.last = p.first + static_cast<std::int64_t>(value.size()) - 1;
    p.text = std::string(value);
    p.origin = std::string(row.name);
    p.takes = std::holds_alternative<std::int32_t settings::*>(row.member) ? "a whole number"
              : is_text(row)                                               ? "a text in apostrophes"
                                                                           : "a number";
    return p;
  }

  void convert(const setting_row& row, std::string_view value, bool quoted, int element) {
    std::visit(
        [&](auto member) {
          auto& to = s_.*member;
          using kind = std::remove_reference_t<decltype(to)>;
          if constexpr (std::is_same_v<kind, std::int32_t>) {
            to = to_integer(value);
          } else if constexpr (std::is_same_v<kind, float>) {
            to = to_real(value);
          } else if constexpr (std::is_same_v<kind, float[list_length]>) {
            to[element - 1] = to_real(value);
          } else {
            if (!quoted) to_real(value);
            assign_text(to, value);
          }
        },
        row.member);
  }

  // The value stands right-aligned in the field, and a format text built for its length reads
  // it: "(55x,i 1)" for a one-character whole number, "(53x,g 3.0)" for a three-character real
  // (G with no digits after the point, so a number without a point is a whole number). A
  // value that fills the whole field is read without the X count, which cannot be zero.
  const recio::format& built_format(std::string_view value, bool whole) {
    static const recio::format with_skip[2] = {
        recio::compile_format("('(',I2,'x,g',I2,'.0)')"),
        recio::compile_format("('(',I2,'x,i',I2,')')")};
    static const recio::format without_skip[2] = {recio::compile_format("('(g',I2,'.0)')"),
                                                  recio::compile_format("('(i',I2,')')")};
    field_.fill(' ');
    std::size_t n = value.size();
    value.copy(field_.data() + field_length - n, n);
    std::int32_t width = static_cast<std::int32_t>(n);
    std::int32_t skip = static_cast<std::int32_t>(field_length - n);
    format_text_.fill(' ');
    recio::internal_unit text{format_text_.data(), format_text_.size()};
    if (skip > 0)
      recio::write_formatted(text, with_skip[whole], {recio::of(skip), recio::of(width)});
    else
      recio::write_formatted(text, without_skip[whole], {recio::of(width)});
    built_ = recio::compile_format(trimmed(format_text_));
    return built_;
  }

  std::int32_t to_integer(std::string_view value) {
    const recio::format& f = built_format(value, true);
    recio::read_formatted(recio::internal_unit{field_.data(), field_.size()}, f,
                          {recio::of(integer_result_)});
    return integer_result_;
  }

  float to_real(std::string_view value) {
    const recio::format& f = built_format(value, false);
    recio::read_formatted(recio::internal_unit{field_.data(), field_.size()}, f,
                          {recio::of(real_result_)});
    return real_result_;
  }

  [[noreturn]] void no_beginning() { fail(fault::no_beginning); }

  // The fault's message as one list-directed record on the console, then the stop that tells a
  // script the settings were refused.
  [[noreturn]] void fail(fault f) {
    const fault_message& m = messages[static_cast<std::size_t>(f)];
    recio::item pieces[4];
    std::size_t n = 0;
    for (std::string_view piece : m.before)
      if (!piece.empty()) pieces[n++] = recio::chars(piece);
    if (m.named) pieces[n++] = recio::chars(name_.data(), name_.size());
    if (!m.after.empty()) pieces[n++] = recio::chars(m.after);
    recio::write_list(recio::star, std::span<const recio::item>(pieces, n));
    recio::stop_run(std::nullopt, 2);
  }

  recio::unit u_;
  settings& s_;
  setting_lines* where_;
  std::int64_t line_number_ = 0;
  char line_[line_length] = {};
  int start_ = 1;
  std::array<char, name_length> name_{};
  std::array<char, field_length> field_{};
  std::array<char, field_length> format_text_{};
  recio::format built_;
  std::int32_t integer_result_ = 0;
  float real_result_ = 0.0f;
};

}  // namespace

std::int64_t setting_lines::of(std::string_view name) const {
  for (const auto& [setting, line] : lines)
    if (setting == name) return line;
  return 0;
}

void read_settings(recio::unit u, settings& s, setting_lines* where) { reader(u, s, where).run(); }

}  // namespace mapconv
