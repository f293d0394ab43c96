// The mapconv run: command file, file names, validation, the projection's set-up, the
// station loop and the count line.
#include "mapconv/mapconv.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "mapconv/command_file.h"
#include "mapconv/crs.h"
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

// The command file's name (or help), then the settings the file holds and the lines that gave
// them. Returns the name the command file was opened under.
std::string read_command_file(settings& s, setting_lines& lines) {
  write_record("(' enter command filename or ''help'':')", {});
  std::array<char, 50> command_name;
  recio::read_file_name(console, command_name);
  if (trimmed(command_name) == "help") show_help();

  recio::open_file(command_unit, std::string_view(command_name.data(), command_name.size()),
                   recio::form::text, recio::status::existing);
  read_settings(command_unit, s, &lines);
  std::string opened = recio::unit_name(command_unit);
  recio::close_file(command_unit);
  return opened;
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
// point. Returns what the run's coordinate system is made of.
crs::run_values set_up_projection(const settings& s, preparation& prep) {
  const double phi1 = static_cast<double>(s.phi1) * radians_per_degree;
  const double phi2 = static_cast<double>(s.phi2) * radians_per_degree;
  prep.proj = projection_of(s.iproj, phi1, phi2);
  // The set-up replaces unusable parallels; the user is told which ones were given.
  if (prep.proj.parallels_replaced)
    write_record("(2f10.3,' incorrect standard parallels,',' 33 & 45 will be used')",
                 {recio::of(phi1), recio::of(phi2)});
  crs::run_values placed;
  placed.phi1 = prep.proj.parallels_replaced ? 33.0f : s.phi1;
  placed.phi2 = prep.proj.parallels_replaced ? 45.0f : s.phi2;

  const float baslat = s.baslat[0] + (s.baslat[1] * per_minute + s.baslat[2] * base_per_second);
  const float cm = std::copysign(
      std::fabs(std::fabs(s.cm[0]) + (s.cm[1] * per_minute + s.cm[2] * base_per_second)),
      prep.lonsign);
  prep.cm = cm;
  prep.sca = s.sca;
  float x0 = 0.0f;
  float y0 = 0.0f;
  if (const auto f = project(prep.proj, baslat, cm, x0, y0, cm, s.sca)) projection_failed(f, " at the base point");
  prep.base_northing = y0;
  placed.iproj = s.iproj;
  placed.baslat = baslat;
  placed.cm = cm;
  placed.sca = s.sca;
  placed.base_northing = y0;
  return placed;
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

// A binary output that is a file (not a device or a pipe) gets the run's coordinate system
// beside it, written whole before the first station so that it holds for every record the run
// writes. A sidecar that would be the output, the input or the command file is not written.
// A failure is told on the console and the run goes on: the stations are what the run is for.
void write_coordinate_system(const crs::run_values& placed, const std::string& command_name) {
  if (!recio::file_size(output_unit)) return;
  const std::string output = recio::unit_name(output_unit);
  const std::optional<std::string> prj = crs::sidecar_name(output);
  if (!prj || same_file(*prj, output) || same_file(*prj, recio::unit_name(input_unit)) ||
      same_file(*prj, command_name))
    return;
  const std::optional<crs::parameter_texts> texts = crs::texts_of(placed);
  if (!texts) {
    // No coordinate system for a scale of zero or below: an older sidecar would mislead.
    std::error_code ignored;
    if (std::filesystem::is_regular_file(*prj, ignored)) std::filesystem::remove(*prj, ignored);
    return;
  }
  const std::optional<std::string> failure =
      crs::replace_file(*prj, crs::wkt(crs::kind_of(placed.iproj), *texts) + "\n");
  if (failure)
    write_record("(A)", {recio::chars(" coordinate system not written: " + *prj + " (" + *failure + ")")});
}

// Where a format setting came from, for the report of a fault in its text.
std::string origin_of(std::string_view setting, const setting_lines& lines) {
  std::string o(setting);
  o += " in " + lines.file;
  if (const std::int64_t line = lines.of(setting); line != 0) o += ", line " + std::to_string(line);
  return o;
}

record_kinds kinds_of(const settings& s, const setting_lines& lines) {
  record_kinds kinds;
  kinds.input = input_unit;
  kinds.output = output_unit;
  kinds.irec = s.irec;
  kinds.jrec = s.jrec;
  kinds.ianom = s.ianom;
  kinds.janom = s.janom;
  if (s.irec >= 3) kinds.ifmt = recio::compile_format(trimmed(s.ifmt), origin_of("ifmt", lines));
  if (s.jrec >= 3) kinds.ofmt = recio::compile_format(trimmed(s.ofmt), origin_of("ofmt", lines));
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
  setting_lines lines;
  const std::string command_name = read_command_file(s, lines);
  ask_missing_names(s);
  preparation prep = angle_rules(s);
  validate(s);
  if (s.janom <= 0) s.janom = 2;

  open_station_files(s);
  const crs::run_values placed = set_up_projection(s, prep);
  if (s.jrec <= 2) write_coordinate_system(placed, command_name);
  const station_counts n = convert_stations(kinds_of(s, lines), prep, station_failed);

  write_counts(n.outputs, n.inputs);
  for (const std::string& line : drop_lines(n.drops, recio::unit_name(input_unit)))
    recio::write_note(line);
  recio::close_file(input_unit);
  recio::close_file(output_unit);
  recio::stop_run();
}

}  // namespace mapconv
