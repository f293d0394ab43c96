/*
 * Takes a typed file name through an oversized buffer, trims its trailing blanks, then either
 * copies it out or stops the run.
 */
#include "recio/name_answer.h"

#include <algorithm>
#include <array>
#include <optional>

#include "recio/format.h"
#include "recio/input.h"
#include "recio/output.h"
#include "recio/run.h"

namespace recio {

void read_file_name(unit in, std::span<char> name) {
  static const format line = compile_format("(A)");
  std::array<char, answer_room> typed;
  read_formatted(in, line, {chars(typed.data(), typed.size())});
  std::size_t n = typed.size();
  while (n > 0 && typed[n - 1] == ' ') --n;
  if (n > name.size()) {
    write_formatted(star, line, {chars(name_too_long(name.size(), {typed.data(), n}))});
    stop_run(std::nullopt, 2);
  }
  // copy_n returns the end of the copied name, so the fill blanks only the rest; an empty answer
  // gives all blanks.
  std::fill(std::copy_n(typed.begin(), n, name.begin()), name.end(), ' ');
}

std::string name_too_long(std::size_t limit, std::string_view name) {
  return " file name longer than " + std::to_string(limit) + " bytes: " + std::string(name);
}

}  // namespace recio
