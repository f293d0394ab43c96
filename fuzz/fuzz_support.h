// Shared pieces of the fuzz targets: a console on buffers, and a scratch file for inputs that
// must come through a connection.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "recio/recio.h"

namespace fuzzsupport {

// Points the console at buffers (emptied for every input) and forgets every connection.
inline recio::buffer_console& quiet_console() {
  static recio::buffer_console con;
  recio::reset_run();
  con.out.clear();
  con.err.clear();
  con.input.clear();
  con.taken = 0;
  recio::set_console(&con);
  return con;
}

// A file of this process's own under the temporary directory, rewritten for every input.
inline const std::string& scratch_file(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/suite-fuzz-" + std::to_string(getpid()) + ".dat";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}

// Whether walking the format once asks for a bounded amount of work: no literal sits in groups
// whose repeat counts multiply beyond 2^20. Such a format asks for its literal to be written
// that many times, which the interpreter does as asked; a fuzz input that only asks for much
// work is not a finding. (Groups of moves alone are taken whole, whatever their counts.)
inline bool asks_bounded_work(const recio::format& f) {
  constexpr double bound = 1 << 20;
  double stack[20];
  int depth = 0;
  double passes = 1;
  for (const recio::format_item& it : f.items) {
    if (it.kind == recio::fk::group && depth < 20) {
      stack[depth++] = passes;
      passes *= it.repeat;
    } else if (it.kind == recio::fk::group_end && depth > 0) {
      passes = stack[--depth];
    } else if (it.kind == recio::fk::literal && passes > bound) {
      return false;
    }
  }
  return true;
}

// Runs a statement whose failures are expected outcomes of bad input.
template <class F>
void expect_failures(F&& f) {
  try {
    f();
  } catch (const recio::run_error&) {
  } catch (const recio::run_abort&) {
  } catch (const recio::run_stop&) {
  }
}

}  // namespace fuzzsupport
