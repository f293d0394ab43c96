// The mapconv run: command file, file names, validation, the projection's set-up, the
// station loop and the count line.
#include "mapconv/mapconv.h"

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "mapconv/command_file.h"
#include "mapconv/projections/project.h"
#include "mapconv/settings.h"
#include "mapconv/stations.h"
#include "recio/errors.h"
#include "recio/files.h"
#include "recio/format.h"
#include "recio/name_answer.h"
#include "recio/output.h"
#include "recio/run.h"

namespace mapconv {
namespace {

constexpr recio::unit console = recio::star;
constexpr recio::unit command_unit = 9;
constexpr recio::unit input_unit = 10;
constexpr recio::unit output_unit = 11;

// Single-precision constants of the derived values.
constexpr float per_minute = 0.016666668f;       // 1/60
constexpr float per_second = 0.00027777778f;     // 1/3600
constexpr float base_per_second = 0.000277777f;  // seconds of baslat and cm, as written
// The standard parallels go to radians in double precision: the single-precision setting widened,
// times this factor as a double.
constexpr double radians_per_degree = 0.0174532925;

void write_record(std::string_view format_text, std::initializer_list<recio::item> items) {
  recio::write_formatted(console, recio::compile_format(format_text), items);
}

void show_help() {
  static constexpr std::string_view lines[] = {
      " input keys (irec)",      " 1 bin lon,lat,z",    " 2 bin post",
      " 3 formatted lon,lat,z",  " 4 formatted ascii post", " 5 formatted deg&min",
      " output keys (jrec) same as input", " both default to 2"};
  for (std::string_view line : lines) write_record("(A)", {recio::chars(line)});
  recio::stop_run();
}

// A setting that the run refuses: its message, then a stop that tells a script it failed.
[[noreturn]] void refuse(std::string_view message) {
  write_record("(A)", {recio::chars(message)});
  recio::stop_run(std::nullopt, 2);
}

void validate(const settings& s) {
  if (s.irec < 1 || s.irec > 5) refuse(" 1>irec>5");
  if (s.jrec < 1 || s.jrec > 4) refuse(" 1>jrec>4");
  if (s.janom != 0 && (s.jrec == 2 || s.jrec == 4)) refuse(" janom and jrec are inconsistent");
  if (s.irec >= 3 && is_blank(s.ifmt)) refuse(" need input format");
  if ((s.jrec == 3 || s.jrec == 4) && is_blank(s.ofmt)) refuse(" need output format");
  // The working station record holds six values.
  if (s.ianom > value_count) refuse(" ianom>6");
  if (s.janom > value_count) refuse(" janom>6");
}

recio::form form_of(std::int32_t kind) {
  return kind <= 2 ? recio::form::unformatted : recio::form::text;
}

[[noreturn]] void projection_failed(const projection_failure& f, std::string_view where) {
  std::string message = "floating-point error: ";
  message += f.condition;
  message += where;
  throw recio::run_abort(std::move(message));
}

// The steps of a run, in their order.

// The command file's name (or help), then the settings the file holds.
void read_command_file(settings& s) {
  write_record("(' enter command filename or ''help'':')", {});
  std::array<char, 50> command_name;
  recio::read_file_name(console, command_name);
  if (trimmed(command_name) == "help") show_help();

  recio::open_file(command_unit, std::string_view(command_name.data(), command_name.size()),
                   recio::form::text, recio::status::existing);
  read_settings(command_unit, s);
  recio::close_file(command_unit);
}

// The file names that the command file left blank, asked on the console.
void ask_missing_names(settings& s) {
  if (is_blank(s.ifile)) {
    write_record("(' input file :',\\)", {});
    recio::read_file_name(console, s.ifile);
  }
  if (is_blank(s.ofile)) {
    write_record("(' output file :',\\)", {});
    recio::read_file_name(console, s.ofile);
  }
}

// The longitude sign and the unit of the input angles.
preparation angle_rules(const settings& s) {
  preparation prep;
  prep.lonsign = s.ieast == 0 ? -1.0f : 1.0f;
  std::string_view dcon(s.dcon.data(), s.dcon.size());
  if (dcon == "min") prep.factor = per_minute;
  if (dcon == "sec") prep.factor = per_second;
  // Kind 5 gives degrees and minutes of its own.
  if (prep.factor != 1.0f && s.irec != 5) prep.unit = angle_unit::scaled;
  return prep;
}

void open_station_files(const settings& s) {
  recio::open_file(input_unit, std::string_view(s.ifile.data(), s.ifile.size()), form_of(s.irec),
                   recio::status::existing);
  recio::open_file(output_unit, std::string_view(s.ofile.data(), s.ofile.size()),
                   form_of(s.jrec), recio::status::existing_or_new);
}

// The set-up of the conics, the central meridian and the base northing: the y of the base
// point.
void set_up_projection(const settings& s, preparation& prep) {
  const double phi1 = static_cast<double>(s.phi1) * radians_per_degree;
  const double phi2 = static_cast<double>(s.phi2) * radians_per_degree;
  prep.proj = projection_of(s.iproj, phi1, phi2);
  // The set-up replaces unusable parallels; the user is told which ones were given.
  if (prep.proj.parallels_replaced)
    write_record("(2f10.3,' incorrect standard parallels,',' 33 & 45 will be used')",
                 {recio::of(phi1), recio::of(phi2)});

  const float baslat = s.baslat[0] + (s.baslat[1] * per_minute + s.baslat[2] * base_per_second);
  const float cm = std::copysign(
      std::fabs(std::fabs(s.cm[0]) + (s.cm[1] * per_minute + s.cm[2] * base_per_second)),
      prep.lonsign);
  prep.cm = cm;
  prep.sca = s.sca;
  float x0 = 0.0f;
  float y0 = 0.0f;
  if (const auto f = project(prep.proj, baslat, cm, x0, y0, cm, s.sca)) projection_failed(*f, " at the base point");
  prep.base_northing = y0;
}

record_kinds kinds_of(const settings& s) {
  record_kinds kinds;
  kinds.input = input_unit;
  kinds.output = output_unit;
  kinds.irec = s.irec;
  kinds.jrec = s.jrec;
  kinds.ianom = s.ianom;
  kinds.janom = s.janom;
  if (s.irec >= 3) kinds.ifmt = recio::compile_format(trimmed(s.ifmt));
  if (s.jrec >= 3) kinds.ofmt = recio::compile_format(trimmed(s.ofmt));
  return kinds;
}

[[noreturn]] void station_failed(const projection_failure& f, std::int64_t station) {
  projection_failed(f, " at station " + std::to_string(station));
}

}  // namespace

void write_counts(std::int64_t outputs, std::int64_t inputs) {
  write_record("(i7,' stations output from',i7,' input')",
               {recio::of_count(outputs), recio::of_count(inputs)});
}

void run() {
  settings s;
  read_command_file(s);
  ask_missing_names(s);
  preparation prep = angle_rules(s);
  validate(s);
  if (s.janom <= 0) s.janom = 2;

  open_station_files(s);
  set_up_projection(s, prep);
  const station_counts n = convert_stations(kinds_of(s), prep, station_failed);

  write_counts(n.outputs, n.inputs);
  for (const std::string& line : drop_lines(n.drops, recio::unit_name(input_unit)))
    recio::write_note(line);
  recio::close_file(input_unit);
  recio::close_file(output_unit);
  recio::stop_run();
}

}  // namespace mapconv
