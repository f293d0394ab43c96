// Fields per second of real editing under F11.5, F8.2 and E15.7 for 32-bit values, against
// snprintf with the nearest conversions ("%11.5f", "%8.2f", "%15.7E"); for the F fields also
// the fixed-column editor of planned writes (edit_f32), which is kept beside edit_real only
// while it is the faster. Also the whole write statement path (compiled format, internal
// record) for F11.5.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "recio/edit.h"
#include "recio/format.h"
#include "recio/output.h"

namespace {

using clock_type = std::chrono::steady_clock;

// One row of the comparison table. The printf format has to ask for the same width and decimals as
// w and d, or the two rates on a line would describe different fields.
struct conversion {
  const char* name;
  recio::detail::real_form form;
  int w, d;
  const char* printf_format;
  double range;  // values drawn from (-range, range)
};

volatile std::size_t sink;  // keeps the work from being optimised away

// Calls the body once per round and keeps the highest rate, since the fastest round is the one
// least disturbed by other work on the machine. Each call of the body has to handle exactly n
// fields, because the rate is n divided by the time of that one call.
template <class F>
double fields_per_second(std::size_t n, int rounds, F&& body) {
  double best = 0;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = clock_type::now();
    body();
    double s = std::chrono::duration<double>(clock_type::now() - t0).count();
    double rate = static_cast<double>(n) / s;
    if (rate > best) best = rate;
  }
  return best;
}

}  // namespace

int main() {
  const std::size_t n = 1000000;
  const int rounds = 5;
  std::mt19937 rng(12345);
  const conversion cases[] = {
      {"F11.5", recio::detail::real_form::f, 11, 5, "%11.5f", 99999.0},
      {"F8.2", recio::detail::real_form::f, 8, 2, "%8.2f", 9999.0},
      {"E15.7", recio::detail::real_form::e, 15, 7, "%15.7E", 1.0e30},
  };
  std::printf("%-8s %16s %16s %8s\n", "field", "recio fields/s", "snprintf fields/s", "ratio");
  for (const conversion& c : cases) {
    std::vector<float> values(n);
    std::uniform_real_distribution<double> mag(-1.0, 1.0);
    for (auto& v : values) {
      double u = mag(rng);
      v = static_cast<float>(c.form == recio::detail::real_form::e ? u * std::pow(10.0, 60.0 * mag(rng))
                                                                    : u * c.range);
    }
    recio::detail::real_spec s;
    s.form = c.form;
    s.w = c.w;
    s.d = c.d;
    std::string field;
    field.reserve(64);
    double ours = fields_per_second(n, rounds, [&] {
      std::size_t total = 0;
      for (float v : values) {
        field.clear();
        total += static_cast<std::size_t>(recio::detail::edit_real(field, v, true, s)) + field.size();
      }
      sink = total;
    });
    char buf[64];
    double theirs = fields_per_second(n, rounds, [&] {
      std::size_t total = 0;
      for (float v : values) total += static_cast<std::size_t>(std::snprintf(buf, sizeof buf, c.printf_format, v));
      sink = total;
    });
    std::printf("%-8s %16.0f %16.0f %8.2f", c.name, ours, theirs, ours / theirs);
    if (c.form == recio::detail::real_form::f) {
      char columns[16 + 64];
      std::memset(columns, ' ', sizeof columns);
      double fixed = fields_per_second(n, rounds, [&] {
        std::size_t total = 0;
        for (float v : values) {
          char* const end = columns + 16 + c.w;
          total += recio::detail::edit_f32(end, v, c.w, c.d) ? static_cast<std::size_t>(end[-1]) : 0;
          std::memset(columns, ' ', sizeof columns);
        }
        sink = total;
      });
      std::printf("   edit_f32 %16.0f  edit_f32/edit_real %5.2f", fixed, fixed / ours);
    }
    std::printf("\n");
  }

  // The whole write statement: compile once, one record per value into a character variable.
  std::vector<float> values(n);
  std::uniform_real_distribution<double> u(-99999.0, 99999.0);
  for (auto& v : values) v = static_cast<float>(u(rng));
  recio::format f = recio::compile_format("(F11.5)");
  char rec[11];
  double stmt = fields_per_second(n, rounds, [&] {
    for (const float& v : values) recio::write_formatted(recio::internal_unit{rec, 11, 1}, f, {recio::of(v)});
    sink = static_cast<std::size_t>(rec[0]);
  });
  char buf[64];
  double theirs = fields_per_second(n, rounds, [&] {
    std::size_t total = 0;
    for (float v : values) total += static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%11.5f", v));
    sink = total;
  });
  std::printf("%-8s %16.0f %16.0f %8.2f  (write statement per value)\n", "F11.5", stmt, theirs, stmt / theirs);
  return 0;
}
