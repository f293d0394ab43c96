// The user documentation against the built programs: every console transcript in README.md is
// run again with the same answers and must show the same screen, every file shown there must
// hold what it shows, the example samples must be what their generator makes and must convert,
// the manual pages must render without warnings, and an install must hold programs and pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "examples/samples.h"
#include "recio/run.h"
#include "support.h"
#ifndef _WIN32
#include "support_posix.h"
#endif

namespace {

using namespace testsupport;

const std::string source_dir = SUITE_SOURCE_DIR;

std::string crlf_to_lf(const std::string& s) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) r += s[i];
  return r;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || s[i] == sep) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

// The text of a shell word in single quotes with printf's \n escapes.
std::string printf_text(const std::string& quoted) {
  std::string r;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] == '\\' && i + 1 < quoted.size() && quoted[i + 1] == 'n') {
      r += '\n';
      ++i;
    } else {
      r += quoted[i];
    }
  }
  return r;
}

// One marked block of README.md: the HTML comment before a fenced block says what it is.
//   <!-- example NAME -->                 the block is examples/NAME as it is, which the
//                                         following runs use
//   <!-- file NAME -->                    the block is what the file holds at this point
//   <!-- transcript answers="a|b" -->     a run: "$ program args", the screen, and optionally
//                                         "$ echo $?" with the exit status; the answers are the
//                                         lines typed (shown on the screen) in order. A run
//                                         "$ printf '...' | program args" takes its input from
//                                         the printf text, which the screen does not show.
//                                         "$ sh NAME" runs a script with the programs on the
//                                         PATH; any other command line ("$ awk ... | tee x")
//                                         runs in the shell, also with them on the PATH.
//   <!-- ruler NAME -->                   a column ruler (tens, then units) over the first
//                                         lines of examples/NAME
struct block {
  std::string kind, name;
  std::vector<std::string> answers;
  std::string body;
  int line = 0;
};

std::vector<block> readme_blocks() {
  std::vector<std::string> lines = split(read_file(source_dir + "/README.md"), '\n');
  std::vector<block> blocks;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.rfind("<!-- ", 0) != 0 || l.size() < 9 || l.substr(l.size() - 4) != " -->") continue;
    std::string inner = l.substr(5, l.size() - 9);
    block b;
    b.line = static_cast<int>(i + 1);
    std::size_t sp = inner.find(' ');
    b.kind = inner.substr(0, sp);
    std::string rest = sp == std::string::npos ? "" : inner.substr(sp + 1);
    if (b.kind == "example" || b.kind == "file") {
      b.name = rest;
    } else if (b.kind == "ruler") {
      b.name = rest;
    } else if (b.kind == "transcript") {
      const std::string key = "answers=\"";
      if (rest.rfind(key, 0) == 0) b.answers = split(rest.substr(key.size(), rest.size() - key.size() - 1), '|');
    } else {
      continue;  // a marker of another test
    }
    // Skip blank lines to the fence, then take everything up to the closing fence.
    std::size_t j = i + 1;
    while (j < lines.size() && lines[j].empty()) ++j;
    if (j >= lines.size() || lines[j] != "```") {
      ADD_FAILURE() << "README.md:" << b.line << ": marked block without a fenced block after it";
      continue;
    }
    for (++j; j < lines.size() && lines[j] != "```"; ++j) b.body += lines[j] + "\n";
    blocks.push_back(b);
    i = j;
  }
  return blocks;
}

// The screen of a terminal run without the typed answers is what the program wrote: each
// answer and its line end are taken out where they stand, at the end of a line.
std::string without_answers(std::string screen, const std::vector<std::string>& answers, int line) {
  std::size_t pos = 0;
  for (const std::string& a : answers) {
    std::string typed = a + "\n";
    std::size_t at = pos;
    for (;; ++at) {
      at = screen.find(typed, at);
      if (at == std::string::npos) {
        ADD_FAILURE() << "README.md:" << line << ": answer \"" << a << "\" not on the screen";
        return screen;
      }
      char before = at == 0 ? '\n' : screen[at - 1];
      if (a.empty() || before == ' ' || before == ':' || before == '\n') break;
    }
    screen.erase(at, typed.size());
    pos = at;
  }
  return screen;
}

const char* const programs[] = {"mapconv", "gridwin", "postconv", "xyzconv"};
// A run as a terminal shows it: standard error joins the screen where it is written, so that a
// line on standard error stands between the lines of standard output around it.
run_result run_on_one_screen(const std::string& program, const std::string& input,
                             const std::vector<std::string>& args, const std::string& cwd) {
  scratch_dir io;
  write_file(io / "stdin", input);
  const suitetest::outcome o =
      suitetest::run_child(program, args, cwd, io / "stdin", io / "screen", suitetest::errors_to::output);
  run_result r;
  r.out = read_file(io / "screen");
  r.status = o.status;
  return r;
}

void copy_examples(const std::string& to) {
  fs::copy(source_dir + "/examples", to, fs::copy_options::recursive);
}

TEST(readme, every_transcript_and_file_matches_a_real_run) {
  std::vector<block> blocks = readme_blocks();
  ASSERT_GE(blocks.size(), 10u);
  scratch_dir dir;
  copy_examples(dir / "work");
  const std::string work = dir / "work";
  for (const block& b : blocks) {
    SCOPED_TRACE("README.md:" + std::to_string(b.line));
    if (b.kind == "example") {
      // A user who follows the README finds every file it uses in examples/.
      EXPECT_EQ(read_file(source_dir + "/examples/" + b.name), b.body) << b.name;
      continue;
    }
    if (b.kind == "ruler") {
      // The ruler's digits stand in the columns they name, over the file's own first lines.
      std::vector<std::string> shown = split(b.body, '\n');
      shown.pop_back();
      ASSERT_GE(shown.size(), 3u);
      const std::string &tens = shown[0], &units = shown[1];
      ASSERT_GE(units.size(), tens.size());
      for (std::size_t c = 0; c < units.size(); ++c) {
        EXPECT_EQ(units[c], static_cast<char>('0' + (c + 1) % 10)) << "units ruler, column " << c + 1;
        char ten = (c + 1) % 10 == 0 ? static_cast<char>('0' + (c + 1) / 10 % 10) : ' ';
        EXPECT_EQ(c < tens.size() ? tens[c] : ' ', ten) << "tens ruler, column " << c + 1;
      }
      std::vector<std::string> held = split(read_file(source_dir + "/examples/" + b.name), '\n');
      for (std::size_t k = 2; k < shown.size(); ++k) {
        ASSERT_LT(k - 2, held.size()) << b.name;
        EXPECT_EQ(shown[k], held[k - 2]) << b.name;
        EXPECT_LE(shown[k].size(), units.size()) << "the ruler is shorter than the line";
      }
      continue;
    }
    if (b.kind == "file") {
      // Text files end their lines with carriage return and line feed, as the console does.
      std::string held = read_file(work + "/" + b.name);
      EXPECT_EQ(crlf_to_lf(held), b.body) << b.name;
      EXPECT_EQ(std::count(held.begin(), held.end(), '\n'), std::count(held.begin(), held.end(), '\r')) << b.name;
      continue;
    }
    std::vector<std::string> lines = split(b.body, '\n');
    lines.pop_back();  // after the last line end
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines[0].rfind("$ ", 0), 0u) << "a transcript starts with the command";
    std::string command = lines[0].substr(2);
    int status = 0;
    if (lines.size() >= 3 && lines[lines.size() - 2] == "$ echo $?") {
      status = std::stoi(lines.back());
      lines.resize(lines.size() - 2);
    }
    std::string input;
    bool piped = command.rfind("printf '", 0) == 0;
    if (piped) {
      std::size_t close = command.find("' | ");
      ASSERT_NE(close, std::string::npos);
      input = printf_text(command.substr(8, close - 8));
      command = command.substr(close + 4);
      EXPECT_TRUE(b.answers.empty()) << "a piped run shows no typed answers";
    } else {
      for (const std::string& a : b.answers) input += a + "\n";
    }
    std::vector<std::string> words = split(command, ' ');
    std::string program = words[0];
    words.erase(words.begin());
    std::string screen;
    for (std::size_t i = 1; i < lines.size(); ++i) screen += lines[i] + "\n";
    std::string expected = piped ? screen : without_answers(screen, b.answers, b.line);

    const bool suite_program = std::find(std::begin(programs), std::end(programs), program) != std::end(programs);
    run_result r;
    if (!suite_program && program != "sh") {
#ifdef _WIN32
      continue;  // a shell command line runs on POSIX hosts
#endif
      EXPECT_TRUE(b.answers.empty()) << "a shell command line shows no typed answers";
      std::string script = "PATH='" + std::string(SUITE_BIN_DIR) + "':\"$PATH\"; export PATH; " + command;
      r = run_on_one_screen("/bin/sh", input, {"-c", script}, work);
    } else if (program == "sh") {
#ifdef _WIN32
      continue;  // a shell script from examples/ runs on POSIX hosts
#endif
      // A shell script from examples/, run with the programs on the PATH.
      std::string script = "PATH='" + std::string(SUITE_BIN_DIR) + "':\"$PATH\"; export PATH; exec sh";
      for (const std::string& w : words) script += " '" + w + "'";
      r = run_on_one_screen("/bin/sh", input, {"-c", script}, work);
    } else {
      r = run_on_one_screen(program_path(program), input, words, work);
    }
    EXPECT_EQ(crlf_to_lf(r.out), expected) << command;
    EXPECT_EQ(r.status, status) << command;
  }
}

TEST(readme, names_every_setting_and_links_the_accuracy_report) {
  std::string readme = read_file(source_dir + "/README.md");
  for (const char* name : {"iproj", "ianom", "janom", "ieast", "irec", "jrec", "phi1", "phi2", "sca", "s1", "s2",
                           "ifile", "ofile", "ifmt", "ofmt", "dcon", "baslat", "cm"})
    EXPECT_NE(readme.find(std::string("`") + name + "`"), std::string::npos) << name;
  EXPECT_NE(readme.find("(docs/accuracy.md)"), std::string::npos);
  EXPECT_TRUE(file_exists(source_dir + "/docs/accuracy.md"));
}

// The generator run inside a run of its own (it reports failures as recio exceptions).
std::string gen_from, gen_to;
void generate() { samples::write_all(gen_from, gen_to); }

TEST(examples, binary_samples_are_what_the_generator_makes_of_their_text) {
  scratch_dir dir;
  gen_from = source_dir + "/examples";
  gen_to = dir.path().string();
  char name[] = "make_samples";
  char* argv[] = {name, nullptr};
  recio::reset_run();
  ASSERT_EQ(recio::run_program(1, argv, generate), 0);
  recio::reset_run();
  for (const char* f : {"points.bin", "posts.bin", "grid.grd", "gridcc.grd"}) {
    std::string made = read_file(dir / f);
    EXPECT_FALSE(made.empty()) << f;
    EXPECT_EQ(made, read_file(source_dir + "/examples/" + f)) << f << " differs: run examples/make_samples.sh";
  }
}

TEST(examples, every_command_file_converts_all_six_stations) {
  scratch_dir dir;
  copy_examples(dir / "work");
  struct run {
    const char* cmd;
    const char* output;
  };
  const run runs[] = {{"polyconic.cmd", "stations.pst"}, {"tmzone.cmd", "tmzone.txt"},
                      {"mercator.cmd", "mercator.xyz"},  {"lambert.cmd", "lambert.txt"},
                      {"albers5.cmd", "albers5.txt"},    {"albers6.cmd", "albers6.pst"},
                      {"albers7.cmd", "albers7.txt"},    {"polarstereo.cmd", "polarstereo.txt"},
                      {"tmsphere.cmd", "tmsphere.txt"}};
  for (const run& r : runs) {
    run_result res = run_process(program_path("mapconv"), std::string(r.cmd) + "\n", {}, dir / "work");
    EXPECT_EQ(res.status, 0) << r.cmd << res.err;
    EXPECT_EQ(crlf_to_lf(res.out),
              "enter command filename or 'help':\n     6 stations output from      6 input\n"
              "Stop - Program terminated.\n")
        << r.cmd;
    std::string out = read_file(dir / ("work/" + std::string(r.output)));
    EXPECT_FALSE(out.empty()) << r.output;
    // Text outputs have one line per station; none of the examples has a field too narrow.
    if (std::string(r.output).ends_with(".txt")) {
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 6) << r.output;
      EXPECT_EQ(out.find('*'), std::string::npos) << r.output;
    }
  }
}

TEST(manual, every_page_has_its_sections_and_renders_without_warnings) {
  for (const char* prog : programs) {
    std::string page = source_dir + "/man/" + prog + ".1";
    std::string text = read_file(page);
    for (const char* section :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "DIALOGUE", "FILES", "EXIT STATUS", "EXAMPLES", "SCRIPTING", "SEE ALSO"})
      EXPECT_NE(text.find(std::string(".SH ") + section + "\n"), std::string::npos) << prog << ": " << section;
    EXPECT_NE(text.find(std::string("\n") + prog + " \\- "), std::string::npos) << prog << ": NAME line";
  }
#ifdef _WIN32
  GTEST_SKIP() << "the pages are rendered on POSIX hosts";
#else
  if (!have_tool("groff")) GTEST_SKIP() << "groff is not installed";
  for (const char* prog : programs) {
    int status = 0;
    std::string out = shell("groff -man -Tutf8 -ww -z '" + source_dir + "/man/" + prog + ".1'", &status);
    EXPECT_EQ(status, 0) << prog;
    EXPECT_EQ(out, "") << prog;
    // A quoted line of the programs keeps its own full stop and gets no second one.
    std::string shown = shell("groff -man -Tutf8 -P-cbou '" + source_dir + "/man/" + prog + ".1'", &status);
    EXPECT_EQ(shown.find("terminated.."), std::string::npos) << prog;
  }
#endif
}

// The EXIT STATUS section of each page has an entry for every status its program ends with, and
// the entry names the cause: a run of each cause, with the words its entry must hold.
TEST(manual, exit_status_sections_name_every_status_the_programs_end_with) {
  scratch_dir dir;
  copy_examples(dir / "work");
  const std::string too_long(60, 'a'), argument(80, 'b');
  struct run {
    const char* program;
    std::string input;
    std::vector<std::string> args;
    int status;
    const char* entry_holds;
  };
  const run runs[] = {
      {"mapconv", "help\n", {}, 0, "normal end"},
      {"mapconv", "missing.cmd\n", {}, 1, "missing file"},
      {"mapconv", "kinds.cmd\n", {}, 2, "refused settings"},
      {"mapconv", "quotes.cmd\n", {}, 2, "command file"},
      {"mapconv", too_long + "\n", {}, 2, "longer than"},
      {"mapconv", "\n", {argument}, 2, "argument longer than 79"},
      {"gridwin", "grid.grd\nno\n0 0 0 0\n", {}, 0, "normal end"},
      {"gridwin", "missing.grd\n", {}, 1, "missing grid"},
      {"gridwin", "grid.grd\nyes\nwrong.grd\n1 9 1 2\n", {}, 2, "wrong window"},
      {"gridwin", "grid.grd\ny\n", {}, 2, "create question"},
      {"gridwin", too_long + "\n", {}, 2, "longer than 50"},
      {"postconv", "posts.bin\nposts.lst\n", {}, 0, "normal end"},
      {"postconv", "missing.bin\n", {}, 1, "missing input file"},
      {"postconv", too_long + "\n", {}, 2, "longer than 56"},
      {"xyzconv", "points.bin\npoints.lst\n", {}, 0, "normal end"},
      {"xyzconv", "missing.bin\n", {}, 1, "missing input file"},
      {"xyzconv", "\n\n", {"points.bin", argument}, 2, "argument longer than 79"},
  };
  for (const run& r : runs) {
    SCOPED_TRACE(std::string(r.program) + " < " + r.input);
    run_result res = run_process(program_path(r.program), r.input, r.args, dir / "work");
    EXPECT_EQ(res.status, r.status) << res.out << res.err;
    const std::string page = read_file(source_dir + "/man/" + r.program + ".1");
    std::size_t from = page.find(".SH EXIT STATUS\n");
    ASSERT_NE(from, std::string::npos);
    std::string section = page.substr(from, page.find("\n.SH ", from + 1) - from);
    std::size_t at = section.find(".B " + std::to_string(r.status) + "\n");
    ASSERT_NE(at, std::string::npos) << "no entry for status " << r.status;
    std::string entry = section.substr(at, section.find(".TP", at) - at);
    EXPECT_NE(entry.find(r.entry_holds), std::string::npos) << entry;
  }
  // A wrong window leaves a new output grid without a record: its file mark and end mark only.
  EXPECT_EQ(read_file(dir / "work/wrong.grd"), "\x4b\x82");
}

// Every scripted run a page shows ("$ printf '...' | program ...") is a README transcript, so
// it runs as a test there.
TEST(manual, every_scripted_example_is_a_readme_run) {
  const std::string readme = read_file(source_dir + "/README.md");
  int examples = 0;
  for (const char* prog : programs) {
    for (std::string line : split(read_file(source_dir + "/man/" + prog + ".1"), '\n')) {
      if (line.rfind("$ printf", 0) != 0) continue;
      for (auto [from, to] : {std::pair<std::string, std::string>{"\\(aq", "'"}, {"\\en", "\\n"}, {"\\-", "-"}})
        for (std::size_t at; (at = line.find(from)) != std::string::npos;) line.replace(at, from.size(), to);
      EXPECT_NE(readme.find("\n" + line + "\n"), std::string::npos) << prog << ": " << line;
      ++examples;
    }
  }
  EXPECT_GE(examples, 4);
}

// The version of the build (project(VERSION) in CMakeLists.txt) is the one the pages and the
// README show.
TEST(manual, pages_and_readme_show_the_version_of_the_build) {
  const std::string version = SUITE_VERSION;
  for (const char* prog : programs) {
    std::string text = read_file(source_dir + "/man/" + prog + ".1");
    std::string th = text.substr(0, text.find('\n'));
    EXPECT_NE(th.find("\"station suite " + version + "\""), std::string::npos) << prog << ": " << th;
  }
  const std::string readme = read_file(source_dir + "/README.md");
  EXPECT_NE(readme.find("version " + version + " of the suite"), std::string::npos);
  // The package names the README shows are those of this version.
  int names = 0;
  for (std::size_t at = 0; (at = readme.find("stationsuite", at)) != std::string::npos;) {
    at += std::string("stationsuite").size();
    if (at >= readme.size() || (readme[at] != '-' && readme[at] != '_')) continue;
    std::size_t end = ++at;
    while (end < readme.size() && (std::isdigit(static_cast<unsigned char>(readme[end])) || readme[end] == '.')) ++end;
    if (end > at && readme[end - 1] == '.') --end;  // a full stop after the name
    if (end == at) continue;
    EXPECT_EQ(readme.substr(at, end - at), version) << readme.substr(at - 13, end - at + 13);
    ++names;
  }
  EXPECT_GE(names, 2);
}

// The install runs cmake through the shell: a POSIX host's test.
#ifndef _WIN32
TEST(install, puts_the_programs_and_their_pages_under_the_prefix) {
  if (!have_tool("cmake")) GTEST_SKIP() << "cmake is not installed";
  scratch_dir dir;
  std::string build = fs::path(SUITE_BIN_DIR).parent_path().string();
  int status = 0;
  std::string out = shell("cmake --install " + shell_quote(build) + " --prefix " + shell_quote(dir.path().string()), &status);
  ASSERT_EQ(status, 0) << out;
  for (const char* prog : programs) {
    std::string bin = dir / (std::string("bin/") + prog);
    ASSERT_TRUE(file_exists(bin)) << bin;
    EXPECT_TRUE(is_executable(bin)) << bin;
    std::string page = dir / (std::string("share/man/man1/") + prog + ".1");
    EXPECT_EQ(read_file(page), read_file(source_dir + "/man/" + prog + ".1")) << page;
  }
  // The examples (without their generator) and the documentation go with them.
  const std::string doc = dir / "share/doc/stationsuite";
  for (const char* f : {"README.md", "examples/polyconic.cmd", "examples/stations.txt", "examples/grid.grd"})
    EXPECT_TRUE(file_exists(doc + "/" + f)) << f;
  // Every file the installed README links ("](path)", not an anchor or an address) lies where
  // the link points from the README's own folder.
  const std::string readme = read_file(doc + "/README.md");
  int links = 0;
  for (std::size_t at = 0; (at = readme.find("](", at)) != std::string::npos;) {
    at += 2;
    std::string target = readme.substr(at, readme.find(')', at) - at);
    if (target.empty() || target[0] == '#' || target.find("://") != std::string::npos) continue;
    target = target.substr(0, target.find('#'));
    EXPECT_TRUE(file_exists(doc + "/" + target)) << "README.md links " << target;
    ++links;
  }
  EXPECT_GE(links, 2);
  EXPECT_FALSE(file_exists(doc + "/examples/make_samples.cpp"));
  EXPECT_EQ(read_file(doc + "/examples/points.bin"), read_file(source_dir + "/examples/points.bin"));
  // The installed program runs: its help needs no file.
  run_result r = testsupport::run_target_process(dir / "bin/mapconv", "help\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("both default to 2"), std::string::npos);
}

// A machine without GoogleTest and offline: the build configures with a note and without the
// tests, and scripts/test says in its first line what to install and fails instead of passing
// with no test run.
TEST(setup, without_googletest_configures_the_programs_and_scripts_test_says_what_to_install) {
  if (!have_tool("cmake")) GTEST_SKIP() << "cmake is not installed";
  scratch_dir dir;
  const std::string build = dir / "build";
  int status = 0;
  std::string out = shell("cmake -S " + shell_quote(source_dir) + " -B " + shell_quote(build) +
                              " -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DSUITE_FETCH_GTEST=OFF",
                          &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("-- Tests left out: GoogleTest is not installed"), std::string::npos) << out;
  EXPECT_FALSE(file_exists(build + "/tests/CTestTestfile.cmake"));
  out = shell("SUITE_BUILD_DIR=" + shell_quote(build) + " bash " + shell_quote(source_dir + "/scripts/test"), &status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(out.rfind("scripts/test: cannot test: GoogleTest is not installed", 0), 0u) << out;
  EXPECT_NE(out.find("apt-get install libgtest-dev"), std::string::npos) << out;
}
#endif

}  // namespace
