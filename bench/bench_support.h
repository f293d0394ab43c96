// Shared pieces of the benchmark drivers: the tests' support for starting programs, files and
// record files (testing/), and a converter timed side by side with its baseline.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/processes.h"
#include "testing/records.h"

namespace benchsupport {

using namespace suitetest;

// Writes `text` as the whole file `path`; false when it cannot be written.
inline bool write_text(const std::string& path, const std::string& text) { return write_file(path, text); }

// The best of `repeats` runs of a converter and, after each, of its baseline, both in `dir`
// with the file `answers` there as their keyboard: the converter as `name` with no
// arguments, the baseline with `baseline_args`. A run that fails is reported on standard
// error as "<name>_bench: exit status ..." and ends the series with false.
inline bool time_side_by_side(const std::string& name, const std::string& baseline,
                              const std::vector<std::string>& baseline_args, const std::string& dir, int repeats,
                              outcome& best_prog, outcome& best_base) {
  const std::string here = own_dir();
  const std::string program = here + "/../bin/" + name;
  for (int r = 0; r < repeats; ++r) {
    const outcome p = run_child(program, {}, dir, "answers", name + ".screen");
    const outcome b = run_child(here + "/" + baseline, baseline_args, dir, "answers", "baseline.screen");
    if (p.status != 0 || b.status != 0) {
      std::fprintf(stderr, "%s_bench: exit status %d (%s), %d (baseline)\n", name.c_str(), p.status, name.c_str(),
                   b.status);
      return false;
    }
    keep_best(best_prog, p);
    keep_best(best_base, b);
  }
  return true;
}

}  // namespace benchsupport
