#include "mapconv/command_file.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "recio/format.h"
#include "recio/input.h"
#include "recio/list.h"
#include "recio/output.h"
#include "recio/run.h"

namespace mapconv {
namespace {

constexpr int line_length = 80;
constexpr std::size_t field_length = text_setting_length;  // value texts and the conversion field

// The settings table: entries 1 to 6 are integers, 7 to 11 reals, 12 to 16 texts, 17 and 18
// lists of up to three reals.
constexpr std::string_view table[] = {"iproj", "ianom", "janom", "ieast", "irec", "jrec",
                                      "phi1",  "phi2",  "sca",   "s1",    "s2",   "ifile",
                                      "ofile", "ifmt",  "ofmt",  "dcon",  "baslat", "cm"};
constexpr int entry_count = sizeof table / sizeof table[0];
constexpr int last_integer = 6;
constexpr int first_text = 12;
constexpr int first_list = 17;
constexpr int list_length = 3;

enum class fault { no_value, no_ending_apostrophe, non_numeric, no_delimiter, not_included,
                   too_many_values, value_too_long };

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
  reader(recio::unit u, settings& s) : u_(u), s_(s) {}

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
    return recio::read_formatted(u_, line_format(), {recio::chars(line_, line_length)},
                                 recio::takes::end) == 0;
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
      int entry = look_up();
      if (entry == 0) fail(fault::not_included);
      assign(entry, value, quoted, 1);
      if (!quoted && is_marker(end)) return false;
      if (entry < first_list) return true;
      // Further values of a list, on the same line.
      switch (take_list(entry, p)) {
        case list_end::group_end: return false;
        case list_end::line_end: return true;
        case list_end::next_name: continue;
      }
    }
  }

  void take_name(int& p) {
    name_.fill(' ');
    int n = 0;
    while (p <= line_length && at(p) != ' ' && at(p) != '=') {
      if (n < 6) name_[n++] = at(p);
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
  list_end take_list(int entry, int& p) {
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
          assign(entry, value, true, element);
          --p;  // the loop steps past the closing quote
          continue;
        }
      }
      if (c > '9') return list_end::next_name;
      if (first != 0 && ends_plain(c)) {
        std::string_view value = checked(first, p);
        next_element(element);
        assign(entry, value, false, element);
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

  int look_up() const {
    for (int e = 0; e < entry_count; ++e) {
      std::string_view t = table[static_cast<std::size_t>(e)];
      bool same = true;
      for (std::size_t i = 0; i < name_.size(); ++i) {
        char want = i < t.size() ? t[i] : ' ';
        if (name_[i] != want) {
          same = false;
          break;
        }
      }
      if (same) return e + 1;
    }
    return 0;
  }

  void assign(int entry, std::string_view value, bool quoted, int element) {
    bool text = entry >= first_text && entry < first_list;
    if (text && quoted) {
      assign_quoted(entry, value);
      return;
    }
    // A number, whether written plain or in quotes, is read from its text; an empty one is no
    // value at all.
    if (value.empty()) fail(fault::no_value);
    if (entry <= last_integer) {
      std::int32_t v = to_integer(value);
      std::int32_t* to[] = {&s_.iproj, &s_.ianom, &s_.janom, &s_.ieast, &s_.irec, &s_.jrec};
      *to[entry - 1] = v;
      return;
    }
    float v = to_real(value);
    switch (entry) {
      case 7: s_.phi1 = v; break;
      case 8: s_.phi2 = v; break;
      case 9: s_.sca = v; break;
      case 10: s_.s1 = v; break;
      case 11: s_.s2 = v; break;
      case 17: s_.baslat[element - 1] = v; break;
      case 18: s_.cm[element - 1] = v; break;
      default: assign_quoted(entry, value); break;  // a text given as a number keeps its text
    }
  }

  void assign_quoted(int entry, std::string_view value) {
    switch (entry) {
      case 12: assign_text(s_.ifile, value); break;
      case 13: assign_text(s_.ofile, value); break;
      case 14: assign_text(s_.ifmt, value); break;
      case 15: assign_text(s_.ofmt, value); break;
      case 16: assign_text(s_.dcon, value); break;
      default: break;
    }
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

  [[noreturn]] void no_beginning() {
    recio::write_list(recio::star, {recio::chars(" error in namelist;no beginning & or $")});
    recio::stop_run(std::nullopt, 2);
  }

  [[noreturn]] void fail(fault f) {
    const recio::item name = recio::chars(name_.data(), name_.size());
    constexpr std::string_view variable = "error in namelist variable ";
    switch (f) {
      case fault::no_value:
        recio::write_list(recio::star, {recio::chars(variable), name, recio::chars(" no  value")});
        break;
      case fault::no_ending_apostrophe:
        recio::write_list(recio::star,
                          {recio::chars(variable), name, recio::chars(" no ending apostrophy")});
        break;
      case fault::non_numeric:
        recio::write_list(recio::star, {recio::chars("missing first apostropy or a non numeric"),
                                        recio::chars(" character in namelist variable "), name});
        break;
      case fault::no_delimiter:
        recio::write_list(recio::star, {recio::chars(variable), name, recio::chars(" no delimiter")});
        break;
      case fault::not_included:
        recio::write_list(recio::star, {recio::chars(" error in namelist - "), name,
                                        recio::chars(" variable not included")});
        break;
      case fault::too_many_values:
        recio::write_list(recio::star,
                          {recio::chars(variable), name, recio::chars(" too many values")});
        break;
      case fault::value_too_long:
        recio::write_list(recio::star,
                          {recio::chars(variable), name, recio::chars(" value too long")});
        break;
    }
    recio::stop_run(std::nullopt, 2);
  }

  recio::unit u_;
  settings& s_;
  char line_[line_length] = {};
  int start_ = 1;
  std::array<char, 6> name_{};
  std::array<char, field_length> field_{};
  std::array<char, field_length> format_text_{};
  recio::format built_;
  std::int32_t integer_result_ = 0;
  float real_result_ = 0.0f;
};

}  // namespace

void read_settings(recio::unit u, settings& s) { reader(u, s).run(); }

}  // namespace mapconv
