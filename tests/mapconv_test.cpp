// mapconv end to end: the dialogue, the validation stops, the command file, every input kind
// to every output kind, the angle rules, the drops, the projections and the failures, with the
// console bytes, exit status and output file compared exactly.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "mapconv/mapconv.h"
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

// The default kind, the polyconic, modelled from its definition: degrees to radians by the
// stored factor 0.0174532925199433, then the fitted series s, G, H and K, each by Horner's rule
// from its highest coefficient, in the order the projection is defined by (steps Q = phi^2,
// R = phi dlam, E = s(Q) R, W = E^2, X = s(W) G(Q) dlam, V = W / 4,
// Y = s(V)^2 H(Q) R dlam + K(Q) phi), each result times sca rounded once to a single.
double horner(std::initializer_list<double> from_highest, double u) {
  double v = 0.0;
  bool first = true;
  for (double c : from_highest) {
    v = first ? c : v * u + c;
    first = false;
  }
  return v;
}
double s_fit(double u) {
  return horner({2.605165638554101E-6, -0.0001980904608528695, 0.008333050613721043, -0.1666665796975878,
                 0.999999995715749}, u);
}
double g_fit(double q) {
  return horner({-2.888860980506611, 68.22539551727124, -656.5371848240127, -3530.71039643922, 247880.5037574243,
                 -3167517.353503576, 6378206.402718907}, q);
}
double h_fit(double q) {
  return horner({0.4279183401413811, -8.630738701658903, 44.27183005616853, 1322.429746943889, -36252.95427368928,
                 414475.8431728325, -2115275.857345996, 3189103.200618349}, q);
}
double k_fit(double q) {
  return horner({-13.46978283534684, 360.9995316780635, -4182.226973512467, 21440.94496614083, 6335034.386662446},
                q);
}

void polyconic_metres(double phi, double dlam, double& X, double& Y) {
  const double q = phi * phi;
  const double r = phi * dlam;
  const double e = s_fit(q) * r;
  const double w = e * e;
  X = s_fit(w) * g_fit(q) * dlam;
  const double sv = s_fit(w * 0.25);
  Y = sv * sv * h_fit(q) * r * dlam + k_fit(q) * phi;
}

point projected(float lat, float lon, float cm, float sca) {
  constexpr double deg = 0.0174532925199433;
  double X = 0.0, Y = 0.0;
  polyconic_metres(static_cast<double>(lat) * deg, (static_cast<double>(lon) - static_cast<double>(cm)) * deg, X, Y);
  return {static_cast<float>(X * static_cast<double>(sca)), static_cast<float>(Y * static_cast<double>(sca))};
}

// The model against the polyconic's value table (metres to 0.1 m), so that it is itself right.
TEST(Mapconv, PolyconicModelMeetsItsValueTable) {
  constexpr double deg = 0.0174532925199433;
  const double table[][4] = {{0, 3, 333962.1, 0.0},          {40, -4, -341469.8, 4436981.9},
                             {60, 10, 555899.3, 6695958.4},  {-33, 3, 280327.8, -3656554.2},
                             {70, 30, 1099978.7, 8045006.7}, {-70, 30, 1099978.7, -8045006.7}};
  for (const auto& t : table) {
    double X = 0.0, Y = 0.0;
    polyconic_metres(t[0] * deg, t[1] * deg, X, Y);
    EXPECT_NEAR(X, t[2], 0.05) << t[0] << " " << t[1];
    EXPECT_NEAR(Y, t[3], 0.05) << t[0] << " " << t[1];
  }
}

// The x, y and z of each record of a point file (kind 1), read from its bytes: the file mark,
// then per record its length byte 12, three little-endian singles and the length byte again.
std::vector<std::array<float, 3>> points_in(const std::string& file) {
  std::vector<std::array<float, 3>> points;
  EXPECT_EQ(file.size() % 14, 2u) << "a point file of whole records";
  for (std::size_t at = 1; at + 14 <= file.size(); at += 14) {
    EXPECT_EQ(file[at], '\x0c');
    EXPECT_EQ(file[at + 13], '\x0c');
    std::array<float, 3> p{};
    for (std::size_t j = 0; j < 3; ++j) {
      std::uint32_t u = 0;
      for (int k = 3; k >= 0; --k) u = (u << 8) | static_cast<unsigned char>(file[at + 1 + 4 * j + static_cast<std::size_t>(k)]);
      p[j] = std::bit_cast<float>(u);
    }
    points.push_back(p);
  }
  return points;
}

// The limit that a projected value given to 0.1 m must meet as a 32-bit result: the table's
// rounding plus `ulps` units in the last place of the single.
double tolerance(double v, int ulps = 1) {
  const float f = static_cast<float>(std::fabs(v));
  return 0.05 + ulps * static_cast<double>(std::nextafter(f, INFINITY) - f);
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
    point p = projected(40.25f, -75.5f, 0.0f, 0.001f);
    point base = projected(0.0f, 0.0f, 0.0f, 0.001f);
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
  const float base = projected(0.0f, -75.0f, -75.0f, 0.001f).y;
  for (const auto& in : inputs) {
    for (int jrec = 1; jrec <= 4; ++jrec) {
      SCOPED_TRACE("irec " + std::to_string(in.irec) + " jrec " + std::to_string(jrec));
      run_dir d;
      d.put("in.dat", in.input);
      std::string cmd = "&kolvat ifile='in.dat' ofile='out.dat'\n irec=" + std::to_string(in.irec) +
                        " jrec=" + std::to_string(jrec) + " ianom=2 cm=75\n ifmt='" + in.ifmt +
                        "'\n ofmt='" + (jrec == 3 ? ofmt3 : ofmt4) + "' &end\n";
      run_result r = d.run(cmd);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ(r.out, asked + count_line(1, 1) + stopped);

      // What the record brings: a name only from the post kinds; z as read from the lon,lat,z
      // kinds, else value 2; values from what the input kind holds.
      const bool post = in.irec == 2 || in.irec == 4 || in.irec == 5;
      const float lat = 40.25f;  // kind 5: 40 degrees 15 minutes
      const float lon = -75.5f;  // kind 5: 75 degrees 30 minutes
      char name[8] = {0, 0, 0, 0, 0, 0, 0, 0};
      if (post) std::memcpy(name, "STA1    ", 8);
      float v[6] = {13, 0, 0, 0, 0, 0};
      if (post)
        for (int i = 0; i < 6; ++i) v[i] = (in.irec == 2 || i < 2) ? values[i] : 0.0f;
      const float z = post ? 12.0f : 13.0f;
      point p = projected(lat, lon, -75.0f, 0.001f);
      float y = p.y - base;

      std::string expected;
      switch (jrec) {
        case 1: expected = record_file({reals({p.x, y, z})}); break;
        case 2:
          expected = record_file({std::string(name, 8) + reals({p.x, y, v[0], v[1], v[2], v[3], v[4], v[5]})});
          break;
        case 3: expected = text_record(ofmt3, {recio::of(p.x), recio::of(y), recio::of(z)}); break;
        default:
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
  const struct {
    const char* settings;
    std::string input;
    float lat, lon;
  } cases[] = {
      {"irec=1", record_file({reals({75, 45, 0})}), 45, -75},
      {"irec=1", record_file({reals({-75, 45, 0})}), 45, -75},
      {"irec=1 ieast=1", record_file({reals({-75, 45, 0})}), 45, 75},
      {"irec=1 ieast=2", record_file({reals({75, -45, 0})}), -45, 75},
      // Minutes at the single-precision 1/60, a little above it; seconds at the single 1/3600.
      {"irec=1 dcon='min'", record_file({reals({4500, 2700, 0})}), 45.0000038f, -75.0000076f},
      {"irec=1 dcon='sec'", record_file({reals({270000, 162000, 0})}), 45.0f, -75.0f},
      {"irec=3 ifmt='(3f10.2)' dcon='sec'", "  270000.0  162000.0\n", 45.0f, -75.0f},
      // Kind 5 with its own minutes, never scaled by dcon.
      {"irec=5 ianom=0 ifmt='(a8,4f6.1)'", "A         45.0  30.0 -75.0  30.0\n", 45.5f, -75.5f},
      {"irec=5 ianom=0 ifmt='(a8,4f6.1)'", "A        -45.0  30.0  75.0 -30.0\n", -44.5f, -74.5f},
      {"irec=5 ianom=0 ifmt='(a8,4f6.1)' dcon='min'", "A         45.0  30.0 -75.0  30.0\n", 45.5f, -75.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    run_dir d;
    d.put("in.dat", c.input);
    run_result r = d.run(std::string("&kolvat ifile='in.dat' ofile='out.dat' jrec=1 sca=1\n ") +
                         c.settings + " &end\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    point p = projected(c.lat, c.lon, -0.0f, 1.0f);
    std::string out = d.get("out.dat");
    ASSERT_EQ(out.size(), 16u);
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

// Every kind of projection through the run, against the kinds' value tables (metres to 0.1 m,
// latitude and longitude difference in degrees): two stations, the base point at a latitude of
// the table on the central meridian (or, where the table has none, the differences of the
// stations' northings), the base latitude and central meridian given in degrees, minutes and
// seconds. Unknown kinds are the polyconic.
TEST(Mapconv, EachProjectionKindMeetsItsValueTable) {
  const struct {
    std::int32_t iproj;
    double lat1, dlam1, X1, Y1;
    double lat2, dlam2, X2, Y2;
    const char* baslat;  // a latitude of the table with dlam 0, or none
    double base_Y;
  } cases[] = {
      {1, 40, -4, -341469.8, 4436981.9, -33, 3, 280327.8, -3656554.2, "0", 0.0},
      {0, 60, 10, 555899.3, 6695958.4, 70, 30, 1099978.7, 8045006.7, "0", 0.0},
      {10, 40, -4, -341469.8, 4436981.9, -70, 30, 1099978.7, -8045006.7, "0", 0.0},
      {-3, 40, -4, -341469.8, 4436981.9, 60, 10, 555899.3, 6695958.4, "0", 0.0},
      {2, 40, -2, -170730.0, 4429463.0, -33, 3, 280306.2, -3655094.8, "45", 4982733.2},
      {3, 45, 3, 333962.1, 5591004.3, -33, 3, 333962.1, -3871810.1, "0", 0.0},
      {4, 40, -4, -339652.8, -7711381.3, 60, 10, 598334.1, -5415311.1, nullptr, 0.0},
      {5, 40, -4, -338399.6, -8035041.1, 45, 3, 236197.3, -7479699.6, "29,30", -9215188.1},
      {5, 0, 3, 387843.6, -12281910.8, -33, 3, 472488.9, -14962387.1, "29,29,60", -9215188.1},
      {6, 60, 10, 553815.6, -3650107.5, 70, 30, 1125933.0, -2320587.1, "55", -4250068.8},
      {7, 45, 3, 284786.3, -24268336.4, 8, 0, 0.0, -28185078.8, "8", -28185078.8},
      {8, 45, 3, 276919.0, -5283928.7, -70, 30, 1127966.8, 1953695.9, nullptr, 0.0},
      {9, 60, 10, 513532.1, 6217146.4, -70, 30, 1018925.4, -7465800.5, "0", 0.0},
  };
  // The central meridian 98 degrees 15 minutes west, the stations' longitudes east of it by dlam.
  const double cm = 98.25;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "iproj " << c.iproj << (c.baslat ? " baslat " : "") << (c.baslat ? c.baslat : ""));
    run_dir d;
    d.put("in.dat", record_file({reals({static_cast<float>(cm - c.dlam1), static_cast<float>(c.lat1), 7}),
                                 reals({static_cast<float>(cm - c.dlam2), static_cast<float>(c.lat2), 8})}));
    run_result r = d.run("&kolvat ifile='in.dat' ofile='out.dat' irec=1 jrec=1\n iproj=" + std::to_string(c.iproj) +
                         (c.baslat ? std::string(" baslat=") + c.baslat : std::string()) + " cm=98 15 sca=1 &end\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, asked + count_line(2, 2) + stopped);
    const auto points = points_in(d.get("out.dat"));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_NEAR(points[0][0], c.X1, tolerance(c.X1));
    EXPECT_NEAR(points[1][0], c.X2, tolerance(c.X2));
    EXPECT_EQ(points[0][2], 7.0f);
    EXPECT_EQ(points[1][2], 8.0f);
    if (c.baslat != nullptr) {
      EXPECT_NEAR(points[0][1], c.Y1 - c.base_Y, tolerance(c.Y1, 2) + tolerance(c.base_Y));
      EXPECT_NEAR(points[1][1], c.Y2 - c.base_Y, tolerance(c.Y2, 2) + tolerance(c.base_Y));
    } else {
      EXPECT_NEAR(points[0][1] - points[1][1], c.Y1 - c.Y2, tolerance(c.Y1, 2) + tolerance(c.Y2, 2));
    }
  }
}

// The record shows the given parallels in radians under F10.3; the run goes on with 33 and 45
// degrees, whose cone differs from the default parallels' by centimetres at these points.
TEST(Mapconv, UnsuitableLambertParallelsAreReplacedWithAWarning) {
  const struct {
    const char* parallels;
    const char* shown;
  } cases[] = {{"phi1=40 phi2=40", "     .698      .698"}, {"phi1=-30 phi2=30", "    -.524      .524"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parallels);
    run_dir d;
    d.put("in.dat", record_file({reals({104, 40, 0}), reals({90, 60, 0})}));
    run_result r = d.run(std::string("&kolvat ifile='in.dat' ofile='out.dat' irec=1 jrec=1 sca=1 cm=100\n iproj=4 ") +
                         c.parallels + " &end\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, asked + c.shown + " incorrect standard parallels, 33 & 45 will be used\r\n" +
                         count_line(2, 2) + stopped);
    const auto points = points_in(d.get("out.dat"));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_NEAR(points[0][0], -339652.8, 0.1);
    EXPECT_NEAR(points[1][0], 598334.1, 0.1);
    EXPECT_NEAR(points[0][1] - points[1][1], -7711381.3 - -5415311.1, 2.0);
  }
}

TEST(Mapconv, ASingularPointEndsTheRunAndKeepsEarlierRecords) {
  run_dir d;
  // Under the spherical transverse Mercator a point 90 degrees from the central meridian on
  // the equator has no finite projection.
  d.put("in.dat", record_file({reals({3, 45, 1}), reals({90, 0, 2}), reals({20, 20, 3})}));
  run_result r = d.run_process("&kolvat ifile='in.dat' ofile='out.dat' irec=1 jrec=1 iproj=9 ieast=1 sca=1 &end\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, asked);
  EXPECT_NE(r.err.find("floating-point error: division by zero at station 2"), std::string::npos) << r.err;
  const auto points = points_in(d.get("out.dat"));
  ASSERT_EQ(points.size(), 1u) << "the station before the failure stays written";
  EXPECT_NEAR(points[0][0], 218431.9, tolerance(218431.9));
  EXPECT_NEAR(points[0][1], 4637686.4, tolerance(4637686.4));
  EXPECT_EQ(points[0][2], 1.0f);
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
