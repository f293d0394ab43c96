// make_samples <text dir> [<binary dir>]: rebuilds the binary sample files from their text
// sources (see samples.h). The binary directory defaults to the text directory.
#include <string>

#include "examples/samples.h"
#include "recio/run.h"

namespace {
std::string from_dir, to_dir;
void body() { samples::write_all(from_dir, to_dir); }
}  // namespace

int main(int argc, char** argv) {
  from_dir = argc > 1 ? argv[1] : ".";
  to_dir = argc > 2 ? argv[2] : from_dir;
  // No file name is ever blank here, so no argument is left for a blank-name open.
  char* no_args[] = {argv[0], nullptr};
  return recio::run_program(1, no_args, body);
}
