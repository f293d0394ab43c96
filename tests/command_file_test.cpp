// The command file reader: the syntax of a settings group, the conversions of plain and quoted
// values, and every message that refuses a group.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "mapconv/command_file.h"
#include "mapconv/settings.h"
#include "recio/files.h"
#include "recio/run.h"
#include "support.h"

namespace {

using mapconv::settings;
using mapconv::trimmed;
using testsupport::run_in_process;
using testsupport::run_result;
using testsupport::scratch_dir;

// The body run in-process: reads the command file of the current directory into `seen`.
settings seen;
// Takes no arguments and returns nothing, since run_in_process gets it as a plain function; the
// settings it reads reach the checks through `seen`.
void read_command_file() {
  // One variable serves every case, so it goes back to its defaults first; otherwise a value set
  // by one group would still be there when the next case checks a default.
  seen = settings{};
  // The name is relative: it is found in the directory that read_group hands to run_in_process.
  recio::open_file(9, "run.cmd", recio::form::text, recio::status::existing);
  mapconv::read_settings(9, seen);
  recio::close_file(9);
  // Ends the run with the stop line and status 0, the two things the accepted cases expect besides
  // their settings.
  recio::stop_run();
}

// Writes the text as run.cmd in a scratch directory of its own and runs the reader there with
// empty console input. `dir` must stay in scope until the run has returned, because the reader
// opens the file during it.
run_result read_group(const std::string& text) {
  scratch_dir dir;
  testsupport::write_file(dir / "run.cmd", text);
  return run_in_process(read_command_file, "", {}, dir.path().string());
}

// Closes the expected screen of accepted and refused groups alike.
const std::string stopped = "Stop - Program terminated.\r\n";

struct accepted_case {
  const char* what;
  std::string file;
  // Called with `seen` once the run has ended, so it looks at what the reader left behind.
  std::function<void(const settings&)> check;
};

TEST(CommandFile, AcceptedGroupsSetTheirSettings) {
  const accepted_case cases[] = {
      {"one line", "&kolvat iproj=3, irec=4, ifmt='(a8,2f10.4,f10.2)' &end\n",
       [](const settings& s) {
         EXPECT_EQ(s.iproj, 3);
         EXPECT_EQ(s.irec, 4);
         EXPECT_EQ(trimmed(s.ifmt), "(a8,2f10.4,f10.2)");
         // The group does not name jrec, so it must keep its default.
         EXPECT_EQ(s.jrec, 2);
       }},
      {"many lines after comments",
       "comment line\n" + std::string(70, 'x') + "&yyyyyyyyy\n $kolvat\n iproj=3\n irec=4\n"
       " ifmt='(a8,2f10.4,f10.2)'\n$end\nianom=5\n",
       [](const settings& s) {
         // The & in the second line stands in column 71 after 70 x's and begins no group; reading
         // starts at $kolvat. Both marker characters are thus covered, $ here and & in the case
         // before.
         EXPECT_EQ(s.iproj, 3);
         EXPECT_EQ(s.irec, 4);
         EXPECT_EQ(trimmed(s.ifmt), "(a8,2f10.4,f10.2)");
         EXPECT_EQ(s.ianom, 1) << "nothing after the end marker is read";
       }},
      {"no equals sign", "&kolvat iproj 3 &end\n", [](const settings& s) { EXPECT_EQ(s.iproj, 3); }},
      {"two equals signs", "&kolvat iproj = = 3 &end\n",
       [](const settings& s) { EXPECT_EQ(s.iproj, 3); }},
      {"three elements", "&kolvat cm=75,30,0 &end\n",
       [](const settings& s) {
         EXPECT_EQ(s.cm[0], 75.0f);
         EXPECT_EQ(s.cm[1], 30.0f);
         EXPECT_EQ(s.cm[2], 0.0f);
       }},
      {"one element leaves the others", "&kolvat cm=1,2,3 cm=75 &end\n",
       [](const settings& s) {
         // The second cm= starts again at the first element and replaces only that one: 1,2,3
         // becomes 75,2,3.
         EXPECT_EQ(s.cm[0], 75.0f);
         EXPECT_EQ(s.cm[1], 2.0f);
         EXPECT_EQ(s.cm[2], 3.0f);
       }},
      {"a name ends the list", "&kolvat cm=75 30 ianom=2 &end\n",
       [](const settings& s) {
         // Blanks separate list values as commas do, and the list may stop short of its three
         // elements.
         EXPECT_EQ(s.cm[0], 75.0f);
         EXPECT_EQ(s.cm[1], 30.0f);
         EXPECT_EQ(s.ianom, 2);
       }},
      {"marker right after a list value", "&kolvat cm=75,30& ianom=2\n",
       [](const settings& s) {
         // The & needs no blank before it: it ends the value 30 and the group together, so ianom=2
         // is not read and the default 1 stays.
         EXPECT_EQ(s.cm[1], 30.0f);
         EXPECT_EQ(s.ianom, 1);
       }},
      {"marker right after a value", "&kolvat iproj=3$ ianom=2\n",
       [](const settings& s) {
         EXPECT_EQ(s.iproj, 3);
         EXPECT_EQ(s.ianom, 1);
       }},
      {"quoted text kept as written", "&kolvat dcon='MIN' ofile='out put.txt' &end\n",
       [](const settings& s) {
         // Compared over exactly three characters, the length to which the next case cuts
         // 'minutes'.
         EXPECT_EQ(std::string(s.dcon.data(), 3), "MIN");
         EXPECT_EQ(trimmed(s.ofile), "out put.txt");
       }},
      {"quoted text cut to dcon", "&kolvat dcon='minutes' &end\n",
       [](const settings& s) { EXPECT_EQ(std::string(s.dcon.data(), 3), "min"); }},
      {"reals", "&kolvat phi1=33 phi2=33.5 sca=1e-3 s1=2.5d1 s2=-.5 &end\n",
       [](const settings& s) {
         // A real needs no decimal point, and d serves as an exponent letter like e: 2.5d1 is 25.
         EXPECT_EQ(s.phi1, 33.0f);
         EXPECT_EQ(s.phi2, 33.5f);
         EXPECT_EQ(s.sca, 0.001f);
         EXPECT_EQ(s.s1, 25.0f);
         EXPECT_EQ(s.s2, -0.5f);
       }},
      {"integers", "&kolvat ieast=-1 janom=+3 jrec=04 &end\n",
       [](const settings& s) {
         EXPECT_EQ(s.ieast, -1);
         EXPECT_EQ(s.janom, 3);
         EXPECT_EQ(s.jrec, 4);
       }},
      {"a number for a text", "&kolvat ifile=12 &end\n",
       [](const settings& s) { EXPECT_EQ(trimmed(s.ifile), "12"); }},
      {"quoted numbers convert", "&kolvat iproj='7' sca='2.5' baslat='30','15' &end\n",
       [](const settings& s) {
         // The variable decides the conversion, not the quotes: '7' becomes an integer for iproj
         // and '2.5' a real for sca.
         EXPECT_EQ(s.iproj, 7);
         EXPECT_EQ(s.sca, 2.5f);
         EXPECT_EQ(s.baslat[0], 30.0f);
         EXPECT_EQ(s.baslat[1], 15.0f);
       }},
      {"group without end marker", "&kolvat\n iproj=9\n ianom=3\n",
       [](const settings& s) {
         // The end of the file closes the group, and the values read up to there count.
         EXPECT_EQ(s.iproj, 9);
         EXPECT_EQ(s.ianom, 3);
       }},
      {"long names by their first six characters", "&kolvat baslatitude=12 &end\n",
       [](const settings& s) { EXPECT_EQ(s.baslat[0], 12.0f); }},
      {"a value of 56 characters", "&kolvat iproj=" + std::string(55, '0') + "8 &end\n",
       [](const settings& s) { EXPECT_EQ(s.iproj, 8); }},
      {"characters past column 80 are not seen",
       "&kolvat" + std::string(65, ' ') + "iproj=3 5 &end\n",
       [](const settings& s) { EXPECT_EQ(s.iproj, 3); }},
      {"defaults", "&kolvat &end\n",
       [](const settings& s) {
         EXPECT_EQ(s.iproj, 0);
         EXPECT_EQ(s.ianom, 1);
         EXPECT_EQ(s.janom, 0);
         EXPECT_EQ(s.irec, 2);
         EXPECT_EQ(s.sca, 0.001f);
         EXPECT_EQ(s.phi1, 33.0f);
         EXPECT_EQ(s.phi2, 45.0f);
         EXPECT_EQ(std::string(s.dcon.data(), 3), "deg");
         EXPECT_TRUE(mapconv::is_blank(s.ifile));
       }},
  };
  for (const accepted_case& c : cases) {
    SCOPED_TRACE(c.what);
    run_result r = read_group(c.file);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The whole screen is compared, so an accepted group may print nothing but the stop line.
    EXPECT_EQ(r.out, stopped);
    c.check(seen);
  }
}

TEST(CommandFile, RefusedGroupsNameTheFaultAndStopWithStatus2) {
  const struct {
    std::string file;
    std::string screen;  // the message as the console shows it
  } cases[] = {
      {"no marker here\n iproj=3\n", " error in namelist;no beginning & or $"},
      {"", " error in namelist;no beginning & or $"},
      {"&kolvat iproj=\n", "error in namelist variable iproj  no  value"},
      {"&kolvat iproj=,\n", "error in namelist variable iproj  no  value"},
      {"&kolvat iproj='' &end\n", "error in namelist variable iproj  no  value"},
      {"&kolvat nosuch\n", "error in namelist variable nosuch no  value"},
      {"&kolvat baslat=30,1.5e1\n", "error in namelist variable e1     no  value"},
      {"&kolvat ifile='abc\n", "error in namelist variable ifile  no ending apostrophy"},
      {"&kolvat cm=1 'abc\n", "error in namelist variable cm     no ending apostrophy"},
      {"&kolvat ifile=abc &end\n",
       "missing first apostropy or a non numeric character in namelist variable ifile "},
      {"&kolvat" + std::string(66, ' ') + "iproj=3\n", "error in namelist variable iproj  no delimiter"},
      {"&kolvat" + std::string(65, ' ') + "cm=1 2 3\n", "error in namelist variable cm     no delimiter"},
      {"&kolvat IPROJ=3 &end\n", " error in namelist - IPROJ  variable not included"},
      {"&kolvat iprj=3 &end\n", " error in namelist - iprj   variable not included"},
      {"&kolvat cm=1,2,3,4 &end\n", "error in namelist variable cm     too many values"},
      {"&kolvat ifile='" + std::string(57, 'a') + "'\n",
       "error in namelist variable ifile  value longer than 56 bytes"},
      {"&kolvat iproj=" + std::string(57, '1') + "\n",
       "error in namelist variable iproj  value longer than 56 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    run_result r = read_group(c.file);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, c.screen + "\r\n" + stopped);
    EXPECT_EQ(r.err, "");
  }
}

// A value that does not convert ends the run with the report, whose last line names the value
// in the command file: its line and columns, the setting and what it takes.
TEST(CommandFile, ValuesThatDoNotConvertAreRunTimeErrors) {
  const struct {
    const char* file;
    const char* where;
  } cases[] = {
      {"&kolvat iproj=2.5 &end\n", "where: run.cmd, line 1, columns 15-17: iproj=2.5, but iproj takes a whole number"},
      {"&kolvat phi1=1.2.3 &end\n", "where: run.cmd, line 1, columns 14-18: phi1=1.2.3, but phi1 takes a number"},
      {"&kolvat iproj='x' &end\n", "where: run.cmd, line 1, column 16: iproj=x, but iproj takes a whole number"},
      {"&kolvat ianom=1\n cm=75,30,1.2.3 &end\n", "where: run.cmd, line 2, columns 11-15: cm=1.2.3, but cm takes a number"},
      {"&kolvat\n ifile=1.2.3 $end\n", "where: run.cmd, line 2, columns 8-12: ifile=1.2.3, but ifile takes a text in apostrophes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    run_result r = read_group(c.file);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("run-time error F"), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with(std::string(c.where) + "\r\n")) << r.err;
  }
}

}  // namespace
