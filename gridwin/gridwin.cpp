#include "gridwin/gridwin.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "gridwin/grid.h"
#include "recio/errors.h"
#include "recio/files.h"
#include "recio/format.h"
#include "recio/input.h"
#include "recio/list.h"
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

// The last reply to a yes-or-no question, three characters, blank padded.
struct answer {
  char text[3];
  // Texts compare after padding the shorter with blanks; case matters.
  bool is(std::string_view word) const {
    char padded[3] = {' ', ' ', ' '};
    std::memcpy(padded, word.data(), word.size() < 3 ? word.size() : 3);
    return std::memcmp(text, padded, 3) == 0;
  }
  void set(std::string_view word) {
    std::memset(text, ' ', 3);
    std::memcpy(text, word.data(), word.size());
  }
};

void ask(const recio::format& prompt, answer& a) {
  recio::write_formatted(screen, prompt, {});
  recio::read_formatted(keyboard, fmt().reply, {recio::chars(a.text, sizeof a.text)});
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

[[noreturn]] void finish(const answer& a, int status) {
  recio::close_file(input_unit);
  if (a.is("yes")) recio::close_file(output_unit);
  recio::stop_run(std::nullopt, status);
}

}  // namespace

void run() {
  const formats& f = fmt();

  char input_name[50];
  recio::write_formatted(screen, f.input_name, {});
  recio::read_formatted(keyboard, f.reply, {recio::chars(input_name, sizeof input_name)});
  recio::open_file(input_unit, std::string_view(input_name, sizeof input_name), recio::form::unformatted,
                   recio::status::existing);

  header h{};
  read_header(input_unit, h);
  recio::write_formatted(screen, f.header,
                         {recio::chars(h.title, 4, 14), recio::chars(h.ident, 4, 2), recio::of(h.ncol),
                          recio::of(h.nrow), recio::of(h.nval), recio::of(h.x0), recio::of(h.dx),
                          recio::of(h.y0), recio::of(h.dy)});

  std::int64_t next_row = 1;
  answer a{{' ', ' ', ' '}};

  // The column coordinates stay in their own buffer for the whole run, so that every window's
  // column coordinate record holds them.
  real_record coords;
  if (has_column_record(h)) {
    ask(f.coord_question, a);
    std::span<const float> c = coords.read(input_unit, h.ncol);
    if (!a.is("no") && !a.is("NO"))
      recio::write_formatted(screen, f.coords, {recio::array(c.data(), c.size())});
  }

  ask(f.create_question, a);
  if (a.is("NO")) a.set("no");
  if (a.is("YES")) a.set("yes");
  if (!a.is("no")) {
    char output_name[50];
    recio::write_formatted(screen, f.output_name, {});
    recio::read_formatted(keyboard, f.reply, {recio::chars(output_name, sizeof output_name)});
    recio::open_file(output_unit, std::string_view(output_name, sizeof output_name), recio::form::unformatted,
                     recio::status::existing_or_new);
  }

  const std::int64_t n = row_nodes(h);
  real_record row;
  // The bounds keep their values from one window to the next: a null value in the reply leaves
  // the bound as it was.
  std::int32_t r1 = 0, r2 = 0, c1 = 0, c2 = 0;
  for (;;) {
    recio::write_formatted(screen, f.window, {});
    if (recio::read_list(keyboard, {recio::of(r1), recio::of(r2), recio::of(c1), recio::of(c2)},
                         recio::takes::end) == -1 ||
        r1 == 0)
      break;

    if (!a.is("no")) {
      header w = h;
      w.ncol = header_count(static_cast<std::int64_t>(c2) - c1 + 1, "column");
      w.nrow = header_count(static_cast<std::int64_t>(r2) - r1 + 1, "row");
      w.x0 = coordinate(h.x0, h.dx, c1);
      w.y0 = coordinate(h.y0, h.dy, r1);
      write_header(output_unit, w);
      if (has_column_record(h)) write_column_record(output_unit, coords.values(), c1, c2);
    }

    // The window's columns as value numbers within a row's node values.
    const std::int64_t u1 = (static_cast<std::int64_t>(c1) - 1) * h.nval + 1;
    const std::int64_t u2 = static_cast<std::int64_t>(c2) * h.nval;
    if (r1 < 0 || r1 > h.nrow || r2 < 0 || r2 > h.nrow || u1 < 0 || u1 > n || u2 < 0 || u2 > n) {
      const std::int32_t v1 = shown(u1), v2 = shown(u2);
      recio::write_formatted(screen, f.wrong_window, {recio::of(r1), recio::of(r2), recio::of(v1), recio::of(v2)});
      finish(a, 2);
    }

    // Positions u1 + 1 to u2 + 1 of a row record (position 1 is rowlead), so from index u1 on;
    // the check above keeps them inside the n + 1 values of a row.
    const std::int64_t m = u2 - u1 + 1;
    const std::size_t width = m > 0 ? static_cast<std::size_t>(m) : 0;
    bool met_end = false;
    for (std::int64_t i = next_row; i <= h.nrow; ++i) {
      std::span<const float> values = row.read(input_unit, n + 1);
      if (i < r1) continue;
      const float* window = values.data() + u1;
      if (a.is("no"))
        recio::write_formatted(screen, f.row, {recio::of(values[0]), recio::array(window, width)});
      if (a.is("yes")) write_row(output_unit, values[0], {window, width});
      if (i == r2) {
        met_end = true;
        break;
      }
    }
    if (!met_end || r2 == h.nrow || a.is("yes")) break;
    next_row = static_cast<std::int64_t>(r2) + 1;
  }
  finish(a, 0);
}

}  // namespace gridwin
