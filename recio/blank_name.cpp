// The blank-name rule and the program's command-line arguments it takes.
#include "recio/blank_name.h"

#include <cstddef>
#include <optional>
#include <string_view>

#include "recio/console.h"
#include "recio/devices.h"
#include "recio/errors.h"
#include "recio/files.h"
#include "recio/name_answer.h"
#include "recio/run.h"
#include "recio/run_state.h"

namespace recio {
namespace {

// The longest name that an argument and an answer to the blank-name question may give.
constexpr std::size_t argument_name_room = 79;
constexpr std::size_t answer_name_room = 78;

// A name that does not fit its room is refused, not cut to a name nobody gave: the message on a
// line of its own, then the stop with status 2, before anything is opened.
std::string_view fitting_name(std::string_view name, std::size_t room) {
  name = detail::trim_blanks(name);
  if (name.size() <= room) return name;
  console_flags().continue_line = false;
  detail::console_put_record(name_too_long(room, name), false);
  stop_run(std::nullopt, 2);
}

}  // namespace

void set_arguments(int argc, char** argv) {
  detail::run_state& r = detail::run();
  r.arguments.clear();
  r.next_argument = 0;
  for (int i = 1; i < argc && argv != nullptr && argv[i] != nullptr; ++i) r.arguments.emplace_back(argv[i]);
}

namespace detail {

std::string obtain_name(unit u) {
  for (;;) {
    run_state& r = run();
    if (r.next_argument < r.arguments.size()) {
      const std::string_view a = fitting_name(r.arguments[r.next_argument++], argument_name_room);
      if (!a.empty()) return std::string(a);
      continue;
    }
    // An open line is ended first: the message always starts a line of its own.
    console_flags().continue_line = false;
    console_put_record(" File name missing or blank - please enter file name", false);
    std::string prompt = " UNIT " + std::to_string(u) + "? ";
    console_put_record(prompt, true);
    std::string line;
    console_begin_read();
    bool got = console_read_line(line);
    console_end_read();
    if (!got) fail(err::end_of_file);
    const std::string_view reply = fitting_name(line, answer_name_room);
    if (!reply.empty()) return std::string(reply);
  }
}

}  // namespace detail
}  // namespace recio
