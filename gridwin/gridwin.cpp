#include "gridwin/gridwin.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "gridwin/grid.h"
#include "gridwin/srs.h"
#include "recio/errors.h"
#include "recio/files.h"
#include "recio/format.h"
#include "recio/input.h"
#include "recio/list.h"
#include "recio/name_answer.h"
#include "recio/output.h"
#include "recio/run.h"

namespace gridwin {
namespace {

constexpr recio::unit input_unit = 10;
constexpr recio::unit output_unit = 11;
constexpr recio::unit keyboard = 5;
constexpr recio::unit screen = 6;

// The dialogue's fixed formats, compiled once for the whole process.
struct formats {
  recio::format reply = recio::compile_format("(A)");
  recio::format input_name = recio::compile_format("(' enter input standard file name: ',\\)");
  recio::format header = recio::compile_format("(1X,14A4,2A4,/,1X,3I4,4E15.7)");
  recio::format coord_question =
      recio::compile_format("(' do want to print column coordinate record(yes or no)',': ',\\)");
  recio::format coords = recio::compile_format("(1X,5E15.7)");
  recio::format create_question =
      recio::compile_format("(' do you want to create a new standard file','(yes or no): ',\\)");
  recio::format output_name = recio::compile_format("(' enter output standard file name(<51 chars): ',\\)");
  recio::format window =
      recio::compile_format("(' enter start & end row and start & end column','(4 zeros to stop): ',\\)");
  recio::format wrong_window =
      recio::compile_format("(' start & end row',2I4,' or start & end column',2I4,' are incorrect')");
  recio::format row = recio::compile_format("(1X,E15.7,/,(1X,5E15.7))");
};

const formats& fmt() {
  static const formats f;
  return f;
}

// A reply to a yes-or-no question. The reply is held in three characters (a longer one is cut)
// and compared after padding with blanks, case mattering: "no" and "NO" are no, "yes" and "YES"
// are yes, anything else ("y", "No") is neither.
enum class reply { yes, no, other };

// The line typed, as far as a message shows it back.
constexpr std::size_t shown_reply = 40;

struct answer {
  reply r;
  char line[shown_reply];  // the reply line, blank padded; its first three characters decide
};

answer ask(const recio::format& prompt) {
  answer a;
  recio::write_formatted(screen, prompt, {});
  recio::read_formatted(keyboard, fmt().reply, {recio::chars(a.line, sizeof a.line)});
  const auto is = [&](std::string_view word) {
    char padded[3] = {' ', ' ', ' '};
    std::memcpy(padded, word.data(), word.size());
    return std::memcmp(a.line, padded, 3) == 0;
  };
  a.r = is("no") || is("NO") ? reply::no : is("yes") || is("YES") ? reply::yes : reply::other;
  return a;
}

// A value for an I4 field: one beyond 32 bits shows as asterisks just as any value of five or
// more digits does, so the nearest 32-bit value stands in for it.
std::int32_t shown(std::int64_t v) {
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// A count of the window's header, which must fit its 32-bit field.
std::int32_t header_count(std::int64_t v, const char* what) {
  if (v > std::numeric_limits<std::int32_t>::max() || v < std::numeric_limits<std::int32_t>::min())
    throw recio::run_abort(std::string("window ") + what + " count " + std::to_string(v) +
                           " does not fit in a grid header");
  return static_cast<std::int32_t>(v);
}

// The coordinate of line k (counted from 1) of a grid that starts at origin with spacing step:
// the product with the exact integer is formed in double and rounded once to 32 bits.
float coordinate(float origin, float step, std::int32_t k) {
  return static_cast<float>(std::fma(static_cast<double>(static_cast<std::int64_t>(k) - 1),
                                     static_cast<double>(step), static_cast<double>(origin)));
}

// The input grid and what the run does with it.
struct run_state {
  header h{};
  std::int64_t n = 0;         // node values per row
  real_record coords;         // the column coordinates, kept for every window's header
  real_record row;            // the row record last read
  std::int64_t next_row = 1;  // the next row record not yet read
  reply create = reply::no;   // yes: one window to a new grid; no: windows listed
};

// A window as typed, and its columns as value numbers within a row's node values. The bounds
// keep their values from one window to the next: a null value in the reply leaves a bound as
// it was.
struct window {
  std::int32_t r1 = 0, r2 = 0, c1 = 0, c2 = 0;
  std::int64_t u1 = 0, u2 = 0;
};

void open_input(run_state& g) {
  const formats& f = fmt();
  char input_name[50];
  recio::write_formatted(screen, f.input_name, {});
  recio::read_file_name(keyboard, input_name);
  recio::open_file(input_unit, std::string_view(input_name, sizeof input_name), recio::form::unformatted,
                   recio::status::existing);

  header& h = g.h;
  read_header(input_unit, h);
  recio::write_formatted(screen, f.header,
                         {recio::chars(h.title, 4, 14), recio::chars(h.ident, 4, 2), recio::of(h.ncol),
                          recio::of(h.nrow), recio::of(h.nval), recio::of(h.x0), recio::of(h.dx),
                          recio::of(h.y0), recio::of(h.dy)});
  g.n = row_nodes(h);
}

// The column coordinate record is read whatever the reply; only a no keeps it off the screen.
void show_column_coordinates(run_state& g) {
  if (!has_column_record(g.h)) return;
  const reply shown_too = ask(fmt().coord_question).r;
  std::span<const float> c = g.coords.read(input_unit, g.h.ncol);
  if (shown_too != reply::no)
    recio::write_formatted(screen, fmt().coords, {recio::array(c.data(), c.size())});
}

// An answer that is neither yes nor no ("y", "Yes", " no", a blank line) is refused before
// anything is opened for the output: it once opened the output and wrote window headers
// without rows, and a typo such as "yse" took the window line that followed as the file name.
[[noreturn]] void refuse_answer(const answer& a) {
  std::string_view typed(a.line, sizeof a.line);
  typed = typed.substr(0, typed.find_last_not_of(' ') + 1);
  std::string message = " the create question takes yes or no (or YES, NO), not '";
  message.append(typed).append("'");
  recio::write_formatted(screen, fmt().reply, {recio::chars(message)});
  recio::stop_run(std::nullopt, 2);
}

void decide_output(run_state& g) {
  const answer a = ask(fmt().create_question);
  if (a.r == reply::other) refuse_answer(a);
  g.create = a.r;
  if (g.create == reply::no) return;
  char output_name[50];
  recio::write_formatted(screen, fmt().output_name, {});
  recio::read_file_name(keyboard, output_name);
  recio::open_file(output_unit, std::string_view(output_name, sizeof output_name), recio::form::unformatted,
                   recio::status::existing_or_new);
  // The input's coordinate system goes beside a new grid that is a file.
  if (recio::file_size(output_unit))
    if (auto failure = carry_coordinate_system(recio::unit_name(input_unit), recio::unit_name(output_unit)))
      recio::write_formatted(screen, fmt().reply, {recio::chars(" coordinate system not written: " + *failure)});
}

// The next window, false at the end of the replies or for a start row of 0.
bool read_window(window& w, std::int32_t nval) {
  recio::write_formatted(screen, fmt().window, {});
  if (recio::read_list(keyboard, {recio::of(w.r1), recio::of(w.r2), recio::of(w.c1), recio::of(w.c2)},
                       recio::takes::end) == -1 ||
      w.r1 == 0)
    return false;
  w.u1 = (static_cast<std::int64_t>(w.c1) - 1) * nval + 1;
  w.u2 = static_cast<std::int64_t>(w.c2) * nval;
  return true;
}

// A window must lie in the grid; when its header is written (a new grid), its bounds must also
// run forward, since a header cannot hold a negative count. A listed window whose end lies
// before its start lists to the last row.
bool is_wrong(const window& w, const run_state& g) {
  const header& h = g.h;
  if (w.r1 < 0 || w.r1 > h.nrow || w.r2 < 0 || w.r2 > h.nrow || w.u1 < 0 || w.u1 > g.n || w.u2 < 0 ||
      w.u2 > g.n)
    return true;
  return g.create != reply::no && (w.r2 < w.r1 || w.c2 < w.c1);
}

// The window's header record, and its column coordinate record when the columns are placed by
// one.
void write_window_header(const window& w, const run_state& g) {
  header wh = g.h;
  wh.ncol = header_count(static_cast<std::int64_t>(w.c2) - w.c1 + 1, "column");
  wh.nrow = header_count(static_cast<std::int64_t>(w.r2) - w.r1 + 1, "row");
  wh.x0 = coordinate(g.h.x0, g.h.dx, w.c1);
  wh.y0 = coordinate(g.h.y0, g.h.dy, w.r1);
  write_header(output_unit, wh);
  if (has_column_record(g.h)) write_column_record(output_unit, g.coords.values(), w.c1, w.c2);
}

// The rows from the next one not yet read up to the window's end row, or to the last row; the
// window takes positions u1 + 1 to u2 + 1 of each (position 1 is rowlead), so from index u1 on,
// inside the n + 1 values of a row once the window is checked. Returns whether the end row was
// met.
bool take_rows(const window& w, run_state& g) {
  const std::int64_t m = w.u2 - w.u1 + 1;
  const std::size_t width = m > 0 ? static_cast<std::size_t>(m) : 0;
  for (std::int64_t i = g.next_row; i <= g.h.nrow; ++i) {
    std::span<const float> values = g.row.read(input_unit, g.n + 1);
    if (i < w.r1) continue;
    const float* nodes = values.data() + w.u1;
    if (g.create == reply::no)
      recio::write_formatted(screen, fmt().row, {recio::of(values[0]), recio::array(nodes, width)});
    if (g.create == reply::yes) write_row(output_unit, values[0], {nodes, width});
    if (i == w.r2) return true;
  }
  return false;
}

[[noreturn]] void finish(const run_state& g, int status) {
  recio::close_file(input_unit);
  if (g.create == reply::yes) recio::close_file(output_unit);
  recio::stop_run(std::nullopt, status);
}

}  // namespace

void run() {
  run_state g;
  open_input(g);
  show_column_coordinates(g);
  decide_output(g);

  // Window after window: a wrong one is reported before anything is written for it. A new grid
  // takes one window; the input is read only forward.
  window w;
  while (read_window(w, g.h.nval)) {
    if (is_wrong(w, g)) {
      recio::write_formatted(screen, fmt().wrong_window,
                             {recio::of(w.r1), recio::of(w.r2), recio::of(shown(w.u1)), recio::of(shown(w.u2))});
      finish(g, 2);
    }
    if (g.create != reply::no) write_window_header(w, g);
    const bool met_end = take_rows(w, g);
    if (!met_end || w.r2 == g.h.nrow || g.create == reply::yes) break;
    g.next_row = static_cast<std::int64_t>(w.r2) + 1;
  }
  finish(g, 0);
}

}  // namespace gridwin
