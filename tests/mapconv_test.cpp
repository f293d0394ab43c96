// mapconv end to end: the dialogue, the validation stops, the command file, every input kind
// to every output kind, the angle rules, the drops, the projections and the failures, with the
// console bytes, exit status and output file compared exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "mapconv/mapconv.h"
#include "mapconv/projections/project.h"
#include "recio/format.h"
#include "recio/output.h"
#include "record_bytes.h"
#include "support.h"

namespace {

using recordbytes::reals;
using recordbytes::record_file;
using testsupport::read_file;
using testsupport::run_result;
using testsupport::scratch_dir;
using testsupport::write_file;

// Every run begins by showing this prompt, so each expected console text starts with it.
const std::string asked = "enter command filename or 'help':\r\n";
// Closes the console text of runs that end with status 0 or 2; a run broken off by a run-time
// error with status 1 does not show it.
const std::string stopped = "Stop - Program terminated.\r\n";

// The count line as the console shows it (its first character is carriage control).
std::string count_line(int outputs, int inputs) {
  // With counts of up to six digits the first column of the record is a blank, so dropping it
  // below loses nothing; a seven-digit output count would lose its first digit.
  char record[64];
  std::snprintf(record, sizeof record, "%7d stations output from%7d input", outputs, inputs);
  return std::string(record + 1) + "\r\n";
}

struct point {
  float x, y;
};

// Gets expected coordinates from the program's own projection routine, so the tests check which
// angles, scale and settings reach it and what is done with the result, not the formulas
// themselves. Kinds 4 to 7 depend on parameters set beforehand through lambertset or albersset.
point projected(float lat, float lon, float cm, float sca, std::int32_t iproj) {
  point p{};
  mapconv::project(lat, lon, p.x, p.y, cm, sca, iproj);
  return p;
}

// The bytes of a text record written under a format, as the library writes it to a file.
std::string text_record(const char* format_text, std::initializer_list<recio::item> items) {
  // An internal write fills the rest of the buffer with blanks, which are trimmed below. Blanks
  // that belong to the record's own end would be trimmed too, but both formats used with this
  // helper end in a numeric field.
  char buffer[200];
  recio::write_formatted(recio::internal_unit{buffer, sizeof buffer},
                         recio::compile_format(format_text), items);
  std::size_t n = sizeof buffer;
  while (n > 0 && buffer[n - 1] == ' ') --n;
  return std::string(buffer, n) + "\r\n";
}

// One run in this process in a scratch directory holding run.cmd and the given files; the
// console answers follow the command file's name.
struct run_dir {
  // Each run_dir has its own directory, so files from one case cannot be picked up by another.
  scratch_dir dir;
  std::string path(const std::string& name) const { return dir / name; }
  void put(const std::string& name, const std::string& bytes) const { write_file(dir / name, bytes); }
  std::string get(const std::string& name) const { return read_file(dir / name); }
  // Writes run.cmd first and answers the opening prompt with its name; answers then holds the
  // replies to any file name prompts, one per line. The run takes the directory as its own, so
  // command files can use bare names such as in.dat.
  run_result run(const std::string& command_file, const std::string& answers = "") const {
    put("run.cmd", command_file);
    return testsupport::run_in_process(mapconv::run, "run.cmd\n" + answers, {}, dir.path().string());
  }
  // Does the same with the built mapconv program in a separate process, so state set by project,
  // lambertset or albersset in this process plays no part.
  run_result run_process(const std::string& command_file, const std::string& answers = "") const {
    put("run.cmd", command_file);
    return testsupport::run_process(testsupport::program_path("mapconv"), "run.cmd\n" + answers, {},
                                    dir.path().string());
  }
};

// A binary post record: an 8-byte name, then longitude, latitude and six values as 4-byte reals,
// 40 bytes in all. The longitude comes before the latitude, and 75.5 stands for 75.5 degrees west.
const std::string one_station = record_file({"STA1    " + reals({75.5f, 40.25f, 11, 12, 13, 14, 15, 16})});

TEST(Mapconv, HelpListsTheRecordKindsAndStops) {
  scratch_dir dir;
  run_result r = testsupport::run_process(testsupport::program_path("mapconv"), "help\n", {},
                                          dir.path().string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, asked +
                       "input keys (irec)\r\n1 bin lon,lat,z\r\n2 bin post\r\n3 formatted lon,lat,z\r\n"
                       "4 formatted ascii post\r\n5 formatted deg&min\r\n"
                       "output keys (jrec) same as input\r\nboth default to 2\r\n" +
                       stopped);
  EXPECT_EQ(r.err, "");
  // Only the lowercase word from the first column is help; anything else is a file name.
  for (const char* answer : {" help\n", "HELP\n"}) {
    // The answer is taken as the name of a file that is not in the scratch directory, so the run
    // fails with status 1.
    run_result other = testsupport::run_process(testsupport::program_path("mapconv"), answer, {},
                                                dir.path().string());
    EXPECT_EQ(other.status, 1) << answer;
    EXPECT_NE(other.err.find("F6416"), std::string::npos) << other.err;
  }
}

// Each row leaves out a different set of names, and the answers hold just the replies that are
// missing. The input name is asked before the output name.
TEST(Mapconv, AsksOnlyForTheFileNamesTheCommandFileLeavesBlank) {
  const struct {
    const char* names;
    const char* answers;
    const char* prompts;
  } cases[] = {
      {"ifile='in.dat' ofile='out.dat'", "", ""},
      {"", "in.dat\nout.dat\n", "input file :output file :"},
      {"ifile='in.dat'", "out.dat\n", "output file :"},
      {"ofile='out.dat'", "in.dat\n", "input file :"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names);
    run_dir d;
    d.put("in.dat", one_station);
    run_result r = d.run_process(std::string("&kolvat ") + c.names + " &end\n", c.answers);
    EXPECT_EQ(r.status, 0) << r.err;
    // The prompts leave the cursor on the line and the replies are not echoed, so the count line
    // follows the last prompt directly.
    EXPECT_EQ(r.out, asked + c.prompts + count_line(1, 1) + stopped);
    // 40 bytes of data, a length byte on each side of them, and one byte each to open and close
    // the file make 44.
    EXPECT_EQ(d.get("out.dat").size(), 44u);
  }
}

// Rows with two faults pin the order of the checks: irec is reported before jrec, jrec before a
// janom that does not suit it, and a missing input format before a missing output format.
TEST(Mapconv, RefusedSettingsStopWithTheirMessageAndStatus2) {
  const struct {
    const char* settings;
    const char* message;
  } cases[] = {
      {"irec=0", "1>irec>5"},
      {"irec=6 jrec=5", "1>irec>5"},
      {"jrec=0", "1>jrec>4"},
      {"jrec=5 janom=3", "1>jrec>4"},
      {"janom=3", "janom and jrec are inconsistent"},
      {"janom=-1 jrec=4 ofmt='(a8)'", "janom and jrec are inconsistent"},
      {"irec=3", "need input format"},
      {"irec=5 jrec=3", "need input format"},
      {"jrec=3", "need output format"},
      {"jrec=4 irec=4 ifmt='(a8)'", "need output format"},
      {"ianom=7", "ianom>6"},
      {"janom=7 jrec=1", "janom>6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    run_dir d;
    d.put("in.dat", one_station);
    run_result r = d.run(std::string("&kolvat ifile='in.dat' ofile='out.dat'\n ") + c.settings + " &end\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, asked + c.message + "\r\n" + stopped);
    // The refusal has to come before the output is opened, or a mistyped setting would already
    // leave a file behind.
    EXPECT_FALSE(testsupport::file_exists(d.path("out.dat")));
  }
  // The names are asked before the settings are checked.
  run_dir d;
  // No in.dat exists in this directory, so the message also shows that the settings are checked
  // before the input is opened.
  run_result r = d.run_process("&kolvat irec=9 &end\n", "in.dat\nout.dat\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, asked + "input file :output file :1>irec>5\r\n" + stopped);
}

// The station's values run from 11 to 16, so z tells which one was picked: janom=3 gives the
// third, 13. Left out or -1, it gives the second, 12.
TEST(Mapconv, JanomPicksTheValueThatBecomesZ) {
  const struct {
    const char* settings;
    float z;
  } cases[] = {{"", 12}, {"janom=-1", 12}, {"janom=3", 13}, {"janom=6", 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    run_dir d;
    d.put("in.dat", one_station);
    run_result r = d.run(std::string("&kolvat ifile='in.dat' ofile='out.dat' jrec=1 ") + c.settings + " &end\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The input longitude of 75.5 reaches the projection as -75.5, and 0.001 is the scale used
    // when sca is not given.
    point p = projected(40.25f, -75.5f, 0.0f, 0.001f, 0);
    // Only the y of the base point is subtracted from the station; x is written as projected.
    point base = projected(0.0f, 0.0f, 0.0f, 0.001f, 0);
    EXPECT_EQ(d.get("out.dat"), record_file({reals({p.x, p.y - base.y, c.z})}));
  }
}

// The first input has no bytes at all, the second is a binary file with its opening and closing
// bytes but no record. Both are normal runs with zero counts, and the existing output must not be
// emptied.
TEST(Mapconv, EmptyInputCountsNothingAndLeavesAnOldOutputAlone) {
  for (const char* input : {"", "K\x82"}) {
    run_dir d;
    d.put("in.dat", input);
    d.put("out.dat", "old contents");
    run_result r = d.run("&kolvat ifile='in.dat' ofile='out.dat' &end\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, asked + count_line(0, 0) + stopped);
    EXPECT_EQ(d.get("out.dat"), "old contents");
  }
}

// One station in each input kind, written in each output kind. ianom is 2, janom its default.
TEST(Mapconv, EveryInputKindToEveryOutputKind) {
  const float values[6] = {11, 12, 13, 14, 15, 16};
  const struct {
    int irec;
    const char* ifmt;
    // Each input describes the same place, 40.25 north and 75.5 west, in the layout of its kind;
    // the last gives it as degrees and minutes, 40 15 and 75 30.
    std::string input;
  } inputs[] = {
      {1, "", record_file({reals({75.5f, 40.25f, 13})})},
      {2, "", one_station},
      {3, "(2f10.4,f10.2)", "   75.5000   40.2500     13.00\r\n"},
      {4, "(a8,2f10.4,2f8.2)", "STA1       75.5000   40.2500   11.00   12.00\r\n"},
      {5, "(a8,4f6.1,2f8.2)", "STA1      40.0  15.0 -75.0  30.0   11.00   12.00\n"},
  };
  const char* ofmt3 = "(2f12.4,f10.3)";
  const char* ofmt4 = "(a8,2f12.4,2f8.2)";
  // cm=75 in the command file becomes a central meridian of -75, and the base point lies on it at
  // latitude 0.
  const float base = projected(0.0f, -75.0f, -75.0f, 0.001f, 0).y;
  for (const auto& in : inputs) {
    for (int jrec = 1; jrec <= 4; ++jrec) {
      SCOPED_TRACE("irec " + std::to_string(in.irec) + " jrec " + std::to_string(jrec));
      run_dir d;
      d.put("in.dat", in.input);
      // The command file spans several lines, and the list of settings runs on until &end. An
      // output format is given for the binary kinds as well, whose records must come out as plain
      // bytes all the same.
      std::string cmd = "&kolvat ifile='in.dat' ofile='out.dat'\n irec=" + std::to_string(in.irec) +
                        " jrec=" + std::to_string(jrec) + " ianom=2 cm=75\n ifmt='" + in.ifmt +
                        "'\n ofmt='" + (jrec == 3 ? ofmt3 : ofmt4) + "' &end\n";
      run_result r = d.run(cmd);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ(r.out, asked + count_line(1, 1) + stopped);

      // What the record brings: a name only from the post kinds; z as read from the lon,lat,z
      // kinds, else value 2; values from what the input kind holds.
      const bool post = in.irec == 2 || in.irec == 4 || in.irec == 5;
      // The expected angles repeat the minutes factor in single precision, since a difference in
      // the last bit could change the output bytes. The minutes enlarge the longitude's size
      // before the sign is applied: -75 and 30 give -(75 + 0.5) = -75.5.
      const float lat = in.irec == 5 ? 40.0f + 15.0f * 0.01666667f : 40.25f;
      const float lon = in.irec == 5 ? -(75.0f + 30.0f * 0.01666667f) : -75.5f;
      // A station from a kind without names is written with eight zero bytes, not blanks.
      char name[8] = {0, 0, 0, 0, 0, 0, 0, 0};
      if (post) std::memcpy(name, "STA1    ", 8);
      // For the lon,lat,z kinds the z just read also serves as the first value, 13, and the other
      // five are zero.
      float v[6] = {13, 0, 0, 0, 0, 0};
      // A binary post record brings all six values, while the formatted kinds bring only the two
      // that ianom=2 asks for; the rest stay zero.
      if (post)
        for (int i = 0; i < 6; ++i) v[i] = (in.irec == 2 || i < 2) ? values[i] : 0.0f;
      const float z = post ? 12.0f : 13.0f;
      point p = projected(lat, lon, -75.0f, 0.001f, 0);
      float y = p.y - base;

      std::string expected;
      switch (jrec) {
        case 1: expected = record_file({reals({p.x, y, z})}); break;
        case 2:
          // A binary post record holds all six values whatever ianom is.
          expected = record_file({std::string(name, 8) + reals({p.x, y, v[0], v[1], v[2], v[3], v[4], v[5]})});
          break;
        case 3: expected = text_record(ofmt3, {recio::of(p.x), recio::of(y), recio::of(z)}); break;
        default:
          // The formatted post record takes ianom values, two here, which matches the two F8.2
          // fields of its format.
          expected = text_record(ofmt4, {recio::chars(name, 8), recio::of(p.x), recio::of(y),
                                         recio::array(v, 2)});
          break;
      }
      EXPECT_EQ(d.get("out.dat"), expected);
    }
  }
}

// The latitude and longitude that reach the projection: the longitude's sign from ieast, the
// unit from dcon (not for kind 5), kind 5's own minutes factor.
TEST(Mapconv, LongitudeSignAndAngleUnits) {
  // The sign typed for the longitude does not decide the side: without ieast both 75 and -75
  // become -75, and the rows with ieast 1 or 2 both arrive at +75. The latitude keeps its sign.
  const struct {
    const char* settings;
    std::string input;
    float lat, lon;
  } cases[] = {
      {"irec=1", record_file({reals({75, 45, 0})}), 45, -75},
      {"irec=1", record_file({reals({-75, 45, 0})}), 45, -75},
      {"irec=1 ieast=1", record_file({reals({-75, 45, 0})}), 45, 75},
      {"irec=1 ieast=2", record_file({reals({75, -45, 0})}), -45, 75},
      {"irec=1 dcon='min'", record_file({reals({4500, 2700, 0})}), 2700 * 0.016666668f, -4500 * 0.016666668f},
      {"irec=1 dcon='sec'", record_file({reals({270000, 162000, 0})}), 162000 * 0.00027777778f,
       -270000 * 0.00027777778f},
      {"irec=3 ifmt='(3f10.2)' dcon='sec'", "  270000.0  162000.0\n", 162000 * 0.00027777778f,
       -270000 * 0.00027777778f},
      {"irec=5 ianom=0 ifmt='(a8,4f6.1)'", "A         45.0  30.0 -75.0  30.0\n", 45.5f, -75.5f},
      {"irec=5 ianom=0 ifmt='(a8,4f6.1)'", "A        -45.0  30.0  75.0 -30.0\n", -45.0f + 30.0f * 0.01666667f,
       -(75.0f - 30.0f * 0.01666667f)},
      {"irec=5 ianom=0 ifmt='(a8,4f6.1)' dcon='min'", "A         45.0  30.0 -75.0  30.0\n", 45.5f, -75.5f},
  };
  // The minutes factor is the single-precision 1/60, a little above it.
  EXPECT_EQ(2700 * 0.016666668f, 45.0000038f);
  // Both products are checked on their own so that the inexact factor used in the rows above is
  // known to give these values before any file is compared.
  EXPECT_EQ(-4500 * 0.016666668f, -75.0000076f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    run_dir d;
    d.put("in.dat", c.input);
    run_result r = d.run(std::string("&kolvat ifile='in.dat' ofile='out.dat' jrec=1 sca=1\n ") +
                         c.settings + " &end\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The central meridian is negated on its way to the projection, so the default of zero is
    // passed as -0.0f; the scale matches sca=1 in the command.
    point p = projected(c.lat, c.lon, -0.0f, 1.0f, 0);
    std::string out = d.get("out.dat");
    // One record of three reals: 12 bytes of data, two length bytes and the two bytes around the
    // file.
    ASSERT_EQ(out.size(), 16u);
    // Skips the opening byte and the length byte and compares the 8 bytes of x and y. No base
    // northing is subtracted, which holds because the base point at latitude 0 has a y of zero in
    // this projection.
    EXPECT_EQ(out.substr(2, 8), reals({p.x, p.y})) << "x, y of lat " << c.lat << " lon " << c.lon;
  }
}

// A latitude of exactly 90 or -90 is kept and 90.5 is dropped. In the zone row, with its centre at
// 75, longitudes 75 and 77 stay while 80, five degrees off, and latitude 81 go.
TEST(Mapconv, DroppedStationsCountAsInputOnly) {
  const struct {
    const char* settings;
    std::vector<std::string> records;
    int kept;
  } cases[] = {
      {"", {reals({75, 90, 0}), reals({75, 90.5f, 0}), reals({75, -90.5f, 0}), reals({75, -90, 0})}, 2},
      // "MIN" is not "min": degrees, so 2700 is beyond the pole.
      {"dcon='MIN'", {reals({4500, 2700, 0}), reals({4500, 45, 0})}, 1},
      {"dcon='min'", {reals({4500, 5399, 0}), reals({4500, 5400, 0})}, 1},  // 5400 minutes is a little above 90
      // Outside the transverse Mercator zone: 3.5 degrees from the central meridian, 80 of latitude.
      {"iproj=2 cm=75", {reals({75, 40, 0}), reals({80, 40, 0}), reals({77, 40, 0}), reals({75, 81, 0})}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    run_dir d;
    d.put("in.dat", record_file(c.records));
    run_result r = d.run(std::string("&kolvat ifile='in.dat' ofile='out.dat' irec=1 jrec=1 ") + c.settings + " &end\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // A dropped station still counts as read, so the second number is the full length of the
    // input.
    EXPECT_EQ(r.out, asked + count_line(c.kept, static_cast<int>(c.records.size())) + stopped);
    // Each kept station takes 14 bytes, 12 of data and two length bytes, besides the 2 around the
    // file: two stations make 30.
    EXPECT_EQ(d.get("out.dat").size(), 2u + 14u * static_cast<unsigned>(c.kept));
  }
}

// Every kind of projection, with a base latitude and central meridian in degrees, minutes and
// seconds; the base northing is the y of the base point.
TEST(Mapconv, EachProjectionKindAgainstItsRoutine) {
  const struct {
    std::int32_t iproj;
    // Longitudes are given as positive west, as in the input record, and negated for the
    // projection below.
    float lon, lat;
  } cases[] = {{0, 100, 40},  {1, 100, 40}, {2, 99, 40},  {3, 100, 40}, {4, 100, 40}, {5, 100, 40},
               {6, 100, 60},  {7, 100, 12}, {8, 100, 70}, {9, 100, 40}, {10, 100, 40}, {-3, 100, 40}};
  // baslat=30,30,36 is 30 + 30/60 + 36/3600, about 30.51 degrees. Minutes and seconds are summed
  // before the degrees are added; another grouping can round differently in single precision and
  // break the byte comparison.
  const float baslat = 30.0f + (30.0f * 0.016666668f + 36.0f * 0.000277777f);
  // cm=98 15 leaves out the seconds, which count as zero: 98.25 degrees, negated to lie west.
  const float cm = -(98.0f + (15.0f * 0.016666668f + 0.0f * 0.000277777f));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.iproj);
    run_dir d;
    d.put("in.dat", record_file({reals({c.lon, c.lat, 7})}));
    run_result r = d.run("&kolvat ifile='in.dat' ofile='out.dat' irec=1 jrec=1\n iproj=" +
                         std::to_string(c.iproj) + " baslat=30,30,36 cm=98 15 sca=1 &end\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, asked + count_line(1, 1) + stopped);
    // These kinds read parameters kept between calls, so they must be set for this iproj before
    // the two projected calls below.
    if (c.iproj >= 5 && c.iproj <= 7) mapconv::albersset(c.iproj);
    // The command gives no parallels, so the expected values use 33 and 45 degrees, converted here
    // to radians.
    if (c.iproj == 4) {
      double phi1 = 33.0 * 0.0174532925;
      double phi2 = 45.0 * 0.0174532925;
      mapconv::lambertset(phi1, phi2);
    }
    // The base point is the base latitude on the central meridian itself.
    point base = projected(baslat, cm, cm, 1.0f, c.iproj);
    point p = projected(c.lat, -c.lon, cm, 1.0f, c.iproj);
    EXPECT_EQ(d.get("out.dat"), record_file({reals({p.x, p.y - base.y, 7})}));
  }
}

// The record shows the given parallels in radians under F10.3; the run goes on with 33 and 45
// degrees.
TEST(Mapconv, UnsuitableLambertParallelsAreReplacedWithAWarning) {
  // Equal parallels, and parallels at the same distance on either side of the equator, do not
  // define a usable cone.
  const struct {
    const char* parallels;
    // 40 degrees is .698 and 30 degrees .524 in radians. The first field shows 9 of its 10 columns
    // because the first character of the record is carriage control.
    const char* shown;
  } cases[] = {{"phi1=40 phi2=40", "     .698      .698"}, {"phi1=-30 phi2=30", "    -.524      .524"}};
  double phi1 = 0.575958656;
  double phi2 = 0.785398167;
  // 33 and 45 degrees in radians. The expected points are computed before the runs, while these
  // parallels are known to be in force.
  mapconv::lambertset(phi1, phi2);
  point base = projected(0.0f, -0.0f, -0.0f, 0.001f, 4);
  point p = projected(40.0f, -100.0f, -0.0f, 0.001f, 4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parallels);
    run_dir d;
    d.put("in.dat", record_file({reals({100, 40, 0})}));
    run_result r = d.run(std::string("&kolvat ifile='in.dat' ofile='out.dat' irec=1 jrec=1\n iproj=4 ") +
                         c.parallels + " &end\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // The warning comes after the opening prompt and before the count, and the run still ends
    // normally with status 0.
    EXPECT_EQ(r.out, asked + c.shown + " incorrect standard parallels, 33 & 45 will be used\r\n" +
                         count_line(1, 1) + stopped);
    EXPECT_EQ(d.get("out.dat"), record_file({reals({p.x, p.y - base.y, 0})}));
  }
}

TEST(Mapconv, ASingularPointEndsTheRunAndKeepsEarlierRecords) {
  run_dir d;
  // Under the spherical transverse Mercator a point 90 degrees from the central meridian on
  // the equator has no finite projection.
  d.put("in.dat", record_file({reals({10, 10, 1}), reals({90, 0, 2}), reals({20, 20, 3})}));
  // The central meridian is 0 by default, so the second station, at longitude 90 and latitude 0,
  // is the singular one.
  run_result r = d.run_process("&kolvat ifile='in.dat' ofile='out.dat' irec=1 jrec=1 iproj=9 &end\n");
  EXPECT_EQ(r.status, 1);
  // Neither the count line nor the stop message appears, since the run breaks off at the error.
  EXPECT_EQ(r.out, asked);
  EXPECT_NE(r.err.find("floating-point error: division by zero at station 2"), std::string::npos) << r.err;
  point p = projected(10.0f, -10.0f, -0.0f, 0.001f, 9);
  // The first station is a complete file of its own, closing byte included, and the third is never
  // written.
  EXPECT_EQ(d.get("out.dat"), record_file({reals({p.x, p.y, 1})}));
}

// In the first row the second record has 32 bytes where 40 are needed; in the last the second line
// holds an x where a real is expected. Both fail only after one good station.
TEST(Mapconv, BadRecordsEndTheRunAndKeepEarlierRecords) {
  const struct {
    const char* settings;
    std::string input;
    const char* number;
  } cases[] = {
      {"", record_file({std::string(8, 'A') + reals({1, 1, 0, 0, 0, 0, 0, 0}), std::string(32, 'B')}), "F6508"},
      {"", "K\x28" + std::string(40, 'A'), ""},  // a file that ends inside a record: end of data
      {"irec=3 ifmt='(3f10.2)'", "      10.0      10.0       1.0\n       x\n", "F6103"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    run_dir d;
    d.put("in.dat", c.input);
    run_result r = d.run(std::string("&kolvat ifile='in.dat' ofile='out.dat' jrec=1 ") + c.settings + " &end\n");
    // A file that stops before a record's closing length byte counts as the end of the data, so
    // that station is not counted and the run ends normally.
    if (*c.number == 0) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, asked + count_line(0, 0) + stopped);
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.number), std::string::npos) << r.err;
    // One record of x, y and z in a binary file: 12 + 2 + 2 bytes.
    EXPECT_EQ(d.get("out.dat").size(), 16u) << "the first station stays written";
  }
}

TEST(Mapconv, NeverCutsOffItsOwnInput) {
  run_dir d;
  d.put("in.dat", one_station);
  // ./in.dat is another spelling of the input's own path, so comparing the two names as text would
  // not notice that they are the same file.
  run_result r = d.run_process("&kolvat ifile='in.dat' ofile='./in.dat' &end\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("F6413"), std::string::npos) << r.err;
  // The refusal must come before the file is opened for writing, so its bytes are unchanged.
  EXPECT_EQ(d.get("in.dat"), one_station);
}

TEST(Mapconv, CommandFileFaultsStopWithStatus2) {
  run_dir d;
  // A variable with nothing after its equals sign is reported by the program itself, which then
  // stops in the ordinary way with status 2.
  run_result r = d.run_process("&kolvat iproj= \n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, asked + "error in namelist variable iproj  no  value\r\n" + stopped);
  // The same directory is used again, with run.cmd overwritten. A fraction for the integer iproj
  // is a run-time error of the library, hence status 1 and a message on the error stream.
  r = d.run_process("&kolvat iproj=2.5 \n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("run-time error F6101"), std::string::npos) << r.err;
}

}  // namespace
