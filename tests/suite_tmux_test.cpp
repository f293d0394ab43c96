// Each program as a person uses it: started in a real terminal (a detached tmux session of 120 x
// 40), its questions answered by typing, its screen read back. The screen must show each
// question with the typed reply on the same line (on the next line for mapconv's first
// question), every listing line in its place, no stray blank lines and no carriage-return
// debris, and "Stop - Program terminated." last. Skipped where tmux is not installed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support.h"
#include "support_posix.h"

namespace {

using namespace testsupport;

// The screen's lines without trailing blanks, trailing empty lines dropped.
std::vector<std::string> screen_lines(const std::string& capture) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : capture) {
    if (c == '\n') {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// One terminal on a tmux server of its own (its own socket), so that nothing else running on
// the machine is touched; the server goes with the object.
class terminal {
 public:
  terminal(const std::string& program, const std::string& cwd) {
    static int serial = 0;
    name_ = "suite-tmux-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    status_file_ = cwd + "/." + name_ + ".status";
    // The shell keeps the pane open after the program has ended (the read waits) without
    // writing anything to the screen; the exit status goes to a file.
    std::string run = program + "; echo $? > " + shell_quote(status_file_) + "; read x";
    tmux("new-session -d -s " + name_ + " -x 120 -y 40 -c " + shell_quote(cwd) + " " + shell_quote(run));
  }
  ~terminal() { tmux("kill-server"); }
  terminal(const terminal&) = delete;
  terminal& operator=(const terminal&) = delete;

  std::vector<std::string> screen() { return screen_lines(tmux("capture-pane -p -t " + name_)); }

  // Waits until the last line on the screen ends with `prompt`; false after the timeout.
  bool wait_for(const std::string& prompt) {
    return poll([&] {
      std::vector<std::string> s = screen();
      return !s.empty() && s.back().size() >= prompt.size() &&
             s.back().compare(s.back().size() - prompt.size(), prompt.size(), prompt) == 0;
    });
  }

  void type(const std::string& reply) {
    if (!reply.empty()) tmux("send-keys -t " + name_ + " -l " + shell_quote(reply));
    tmux("send-keys -t " + name_ + " Enter");
  }

  // Waits for the program's end and gives its exit status (-1 after the timeout).
  int wait_end() {
    if (!poll([&] { return file_exists(status_file_) && !read_file(status_file_).empty(); })) return -1;
    return std::atoi(read_file(status_file_).c_str());
  }

 private:
  template <class F>
  bool poll(F ready) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::string tmux(const std::string& args) { return shell("tmux -L " + name_ + " " + args, nullptr, false); }

  std::string name_, status_file_;
};

struct step {
  const char* prompt;  // the end of the last screen line when the program waits for this reply
  const char* reply;
};

struct session {
  const char* program;
  std::vector<step> steps;
  std::vector<std::string> screen;  // the whole screen at the end
  int status;
};

TEST(terminal, each_program_shows_questions_replies_and_listings_in_place) {
  if (!have_tool("tmux")) GTEST_SKIP() << "tmux is not installed";
  scratch_dir dir;
  fs::copy(std::string(SUITE_SOURCE_DIR) + "/examples", dir / "work", fs::copy_options::recursive);
  const std::string work = dir / "work";
  write_file(work + "/names.cmd", "&kolvat irec=1, jrec=3, ofmt='(3f10.3)', iproj=9, cm=88 &end\n");

  // In order: later sessions read what earlier ones wrote.
  const std::vector<session> sessions = {
      {"mapconv",
       {{"enter command filename or 'help':", "polyconic.cmd"}},
       {"enter command filename or 'help':", "polyconic.cmd", "     6 stations output from      6 input",
        "Stop - Program terminated."},
       0},
      {"mapconv",
       {{"enter command filename or 'help':", "names.cmd"},
        {"input file :", "points.bin"},
        {"output file :", "tmsphere.lst"}},
       {"enter command filename or 'help':", "names.cmd", "input file :points.bin", "output file :tmsphere.lst",
        "     6 stations output from      6 input", "Stop - Program terminated."},
       0},
      {"postconv",
       {{"enter input file name:", "stations.pst"}, {"enter output file name:", "stations.lst"}},
       {"enter input file name: stations.pst", "enter output file name: stations.lst",
        "          6 records converted", "Stop - Program terminated."},
       0},
      {"xyzconv",
       {{"ENTER INPUT FILE NAME:", "points.bin"}, {"ENTER OUTPUT FILE NAME:", "points.lst"}},
       {"ENTER INPUT FILE NAME: points.bin", "ENTER OUTPUT FILE NAME: points.lst",
        "THERE WERE          6 DATA POINTS PROCESSED", "", "", "Stop - Program terminated."},
       0},
      {"xyzconv",
       {{"ENTER INPUT FILE NAME:", ""}, {"UNIT 8?", "points.bin"}, {"ENTER OUTPUT FILE NAME:", "points2.lst"}},
       {"ENTER INPUT FILE NAME:", "File name missing or blank - please enter file name", "UNIT 8? points.bin",
        "ENTER OUTPUT FILE NAME: points2.lst", "THERE WERE          6 DATA POINTS PROCESSED", "", "",
        "Stop - Program terminated."},
       0},
      {"gridwin",
       {{"enter input standard file name:", "grid.grd"},
        {"(yes or no):", "no"},
        {"(4 zeros to stop):", "1 1 2 3"},
        {"(4 zeros to stop):", "3 3 4 4"}},
       {"enter input standard file name: grid.grd",
        "Bench heights of a small survey grid                    SURVEY01",
        "   4   3   1   .1000000E+03   .2500000E+01   .5000000E+02  -.5000000E+01",
        "do you want to create a new standard file(yes or no): no",
        "enter start & end row and start & end column(4 zeros to stop): 1 1 2 3", "   .1000000E+01",
        "   .1125000E+02   .1200000E+02",
        "enter start & end row and start & end column(4 zeros to stop): 3 3 4 4", "   .3000000E+01",
        "   .3275000E+02", "Stop - Program terminated."},
       0},
      {"gridwin",
       {{"enter input standard file name:", "gridcc.grd"},
        {"(yes or no):", "yes"},
        {"(yes or no):", "yes"},
        {"(<51 chars):", "window.grd"},
        {"(4 zeros to stop):", "2 3 2 3"}},
       {"enter input standard file name: gridcc.grd",
        "Two values per node, columns placed by coordinates      SURVEY02",
        "   3   4   2   .0000000E+00   .0000000E+00   .1000000E+04   .2500000E+03",
        "do want to print column coordinate record(yes or no): yes",
        "   .0000000E+00   .1500000E+03   .4000000E+03", "do you want to create a new standard file(yes or no): yes",
        "enter output standard file name(<51 chars): window.grd",
        "enter start & end row and start & end column(4 zeros to stop): 2 3 2 3", "Stop - Program terminated."},
       0},
      {"gridwin",
       {{"enter input standard file name:", "grid.grd"}, {"(yes or no):", "no"}, {"(4 zeros to stop):", "1 9 1 1"}},
       {"enter input standard file name: grid.grd",
        "Bench heights of a small survey grid                    SURVEY01",
        "   4   3   1   .1000000E+03   .2500000E+01   .5000000E+02  -.5000000E+01",
        "do you want to create a new standard file(yes or no): no",
        "enter start & end row and start & end column(4 zeros to stop): 1 9 1 1",
        "start & end row   1   9 or start & end column   1   1 are incorrect", "Stop - Program terminated."},
       2},
  };

  for (const session& s : sessions) {
    SCOPED_TRACE(std::string(s.program) + " " + (s.steps.empty() ? "" : s.steps[0].reply));
    terminal t(program_path(s.program), work);
    for (const step& st : s.steps) {
      ASSERT_TRUE(t.wait_for(st.prompt)) << "no question \"" << st.prompt << "\"; screen:\n"
                                         << ::testing::PrintToString(t.screen());
      t.type(st.reply);
    }
    EXPECT_EQ(t.wait_end(), s.status);
    std::vector<std::string> screen = t.screen();
    EXPECT_EQ(screen, s.screen);
    for (const std::string& line : screen) EXPECT_EQ(line.find('\r'), std::string::npos) << line;
  }
  // What the terminal runs wrote is what the same runs write from a pipe.
  EXPECT_EQ(read_file(work + "/points.lst"), read_file(work + "/points2.lst"));
  EXPECT_FALSE(read_file(work + "/window.grd").empty());
}

}  // namespace
