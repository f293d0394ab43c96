// The console: carriage control with and without an open line, prompts that keep the line,
// console input lines, stop_run, and the run-time error report with its exit status.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "recio/console.h"
#include "recio/errors.h"
#include "recio/files.h"
#include "recio/format.h"
#include "recio/output.h"
#include "recio/run.h"
#include "support.h"

namespace {

using recio::console_state;
using recio::detail::console_target;

TEST(ConsoleRecords, CarriageControl) {
  struct {
    bool line_open, continue_line;
    const char* record;
    bool keep;
    const char* sent;
    bool continue_after;
  } cases[] = {
      {false, false, " abc", false, "abc", false},
      {true, false, " abc", false, "\r\nabc", false},
      {false, false, "0abc", false, "\r\nabc", false},
      {true, false, "0abc", false, "\r\n\r\nabc", false},
      {false, false, "1abc", false, "\r\n\f\b \rabc", false},
      {true, false, "1abc", false, "\r\n\f\b \rabc", false},
      {false, false, "+abc", false, "\rabc", false},
      {true, false, "+abc", false, "\rabc", false},
      {true, false, "xabc", false, "\r\nabc", false},
      {true, true, "0abc", false, "0abc", false},   // a continued line shows every character
      {true, false, "", false, "\r\n", false},      // an empty record is a line break
      {false, false, "", false, "", false},
      {true, false, " enter: ", true, "\r\nenter: ", true},
  };
  for (const auto& c : cases) {
    recio::buffer_console con;
    recio::set_console(&con);
    console_state f{c.line_open, c.continue_line};
    recio::detail::put_controlled_record(f, console_target::out, c.record, c.keep);
    recio::flush_console();
    recio::set_console(nullptr);
    EXPECT_EQ(con.out, c.sent) << '"' << c.record << "\" open " << c.line_open;
    EXPECT_TRUE(f.line_open);
    EXPECT_EQ(f.continue_line, c.continue_after);
  }
  // Other targets: standard error, and nothing at all.
  recio::buffer_console con;
  recio::set_console(&con);
  console_state f;
  recio::detail::put_controlled_record(f, console_target::err, " to err", false);
  recio::detail::put_controlled_record(f, console_target::null, " gone", false);
  recio::set_console(nullptr);
  EXPECT_EQ(con.err, "to err");
  EXPECT_EQ(con.out, "");
  // A record longer than the console buffer arrives whole.
  std::string longer(" ");
  longer.append(300, 'x');
  recio::set_console(&con);
  console_state g;
  recio::detail::put_controlled_record(g, console_target::out, longer, false);
  recio::set_console(nullptr);
  EXPECT_EQ(con.out, longer.substr(1));
}

void prompt_then_stop() {
  recio::write_formatted(6, recio::compile_format("(' enter command filename or ''help'':',\\)"), {});
  recio::stop_run();
}
void prompt_read_then_write() {
  recio::write_formatted(6, recio::compile_format("(' do you want to create a new standard file','(yes or no): ',\\)"),
                         {});
  recio::detail::console_begin_read();
  std::string line;
  recio::detail::console_read_line(line);
  recio::detail::console_end_read();
  recio::write_formatted(6, recio::compile_format("(' next')"), {});
  recio::detail::console_begin_read();
  recio::detail::console_read_line(line);
  recio::detail::console_end_read();
  recio::write_formatted(6, recio::compile_format("('0after input')"), {});
  recio::write_formatted(6, recio::compile_format("(' last')"), {});
  recio::stop_run("done");
}

TEST(ConsoleDialogue, PromptsKeepTheLine) {
  auto r = testsupport::run_in_process(prompt_then_stop, "");
  EXPECT_EQ(r.out, "enter command filename or 'help':\r\nStop - Program terminated.\r\n");
  EXPECT_EQ(r.status, 0);
  // The reply stays on the prompt's line; the next record starts on a fresh line without an
  // empty line; a "0" record right after input gives exactly one empty line.
  r = testsupport::run_in_process(prompt_read_then_write, "yes\r\nok\n");
  EXPECT_EQ(r.out,
            "do you want to create a new standard file(yes or no): "
            "next\r\n"          // a line open and not continued: its line end comes at the read
            "\r\nafter input"   // after input no line is open: "0" sends one line end
            "\r\nlast\r\ndone\r\n");
  EXPECT_EQ(r.err, "");
}

TEST(ConsoleInput, Lines) {
  struct {
    const char* input;
    std::vector<std::string> lines;  // read until the end of the console input
  } cases[] = {
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\rc", {"a", "b", "c"}},  // CR LF is one line end; a last line needs none
      {"\n\n", {"", ""}},
      {"a\n\x1a\nb\n", {"a"}},        // a control-Z line ends the input
      {"a\nxyz\x1a\r\n", {"a"}},
      {"a\x1a" "b\n", {"a\x1a" "b"}}, // control-Z inside a line is a character
      {"", {}},
  };
  for (const auto& c : cases) {
    recio::buffer_console con(std::string(c.input, std::char_traits<char>::length(c.input)));
    recio::set_console(&con);
    std::vector<std::string> got;
    std::string line;
    while (recio::detail::console_read_line(line)) got.push_back(line);
    recio::set_console(nullptr);
    EXPECT_EQ(got, c.lines) << c.input;
  }
}

// Standard input that arrives a few bytes at a time, as from a terminal or a pipe.
class trickle_console : public recio::buffer_console {
 public:
  using buffer_console::buffer_console;
  std::size_t read_in(char* p, std::size_t n) override { return buffer_console::read_in(p, n < 3 ? n : 3); }
};

TEST(ConsoleInput, LineEndsAcrossReads) {
  trickle_console con("ab\r\ncd\r\r\nef\rgh\n");
  recio::set_console(&con);
  std::vector<std::string> got;
  std::string line;
  while (recio::detail::console_read_line(line)) got.push_back(line);
  recio::set_console(nullptr);
  EXPECT_EQ(got, (std::vector<std::string>{"ab", "cd", "", "ef", "gh"}));
}

TEST(ConsoleInput, LongLines) {
  std::string fits(130, 'a');  // 130 characters, CR and LF: 132 bytes
  std::string longer(131, 'b');
  for (bool terminal : {true, false}) {
    recio::buffer_console con(fits + "\r\n" + longer + "\r\nafter\n", terminal);
    recio::set_console(&con);
    std::string line;
    ASSERT_TRUE(recio::detail::console_read_line(line));
    EXPECT_EQ(line, fits);
    if (terminal) {
      try {
        recio::detail::console_read_line(line);
        ADD_FAILURE() << "a terminal line longer than the console buffer was accepted";
      } catch (const recio::run_error& e) {
        EXPECT_EQ(e.number(), recio::err::console_line_long);
      }
    } else {
      ASSERT_TRUE(recio::detail::console_read_line(line));  // not a terminal: read whole
      EXPECT_EQ(line, longer);
    }
    ASSERT_TRUE(recio::detail::console_read_line(line));
    EXPECT_EQ(line, "after");
    recio::set_console(nullptr);
  }
}

void fails_in_read() { throw recio::run_error(recio::err::end_of_file, recio::stmt::read, "CON"); }
void fails_unlocated() { throw recio::run_error(recio::err::disk_full); }
void aborts() {
  recio::write_formatted(6, recio::compile_format("(' partial',\\)"), {});
  throw recio::run_abort("floating-point error: division by zero");
}
void runs_out_of_memory() { throw std::bad_alloc(); }
void stops_with_message() { recio::stop_run("Lambert parallels refused", 2); }
void returns() {}
void stops_with_unwritable_output() {
  recio::open_file(9, "/dev/full", recio::form::text, recio::status::existing);
  recio::write_formatted(9, recio::compile_format("('a record')"), {});
  recio::stop_run();
}
void fails_in_format() {
  std::int32_t v = 3;
  recio::write_formatted(6, recio::compile_format("(' value',I3,/,(2x,i5,,i6))"), {recio::of(v), recio::of(v)});
}

TEST(RunProgram, EndsAndReports) {
  struct {
    void (*body)();
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      {fails_in_read, 1, "", "\r\nrun-time error F6501: READ(CON)\r\n- end of file met\r\n"},
      {fails_unlocated, 1, "", "\r\nrun-time error F6422\r\n- disk full: the file could not be written\r\n"},
      {aborts, 1, "partial", "floating-point error: division by zero\r\n"},
      {runs_out_of_memory, 1, "", "out of memory\r\n"},
      {stops_with_message, 2, "Lambert parallels refused\r\n", ""},
      {returns, 0, "", ""},
      {fails_in_format, 1, "value  3",
       "\r\nrun-time error F6989: WRITE(CON)\r\n- format: unexpected character\r\n"
       "where: the program's own format: (' value',I3,/,(2x,i5,,i6))\r\n"
       "                                                       ^\r\n"},
  };
  for (const auto& c : cases) {
    auto r = testsupport::run_in_process(c.body, "");
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.out, c.out) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  // A stop whose last records cannot be written out is no normal end (where a full disk can be
  // had: /dev/full).
  if (testsupport::file_exists("/dev/full")) {
    auto r = testsupport::run_in_process(stops_with_unwritable_output, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Stop - Program terminated.\r\n");
    EXPECT_NE(r.err.find("run-time error F6422: CLOSE(/dev/full)"), std::string::npos) << r.err;
  }
  // The console state does not leak from one run into the next.
  EXPECT_FALSE(recio::console_flags().line_open);
  EXPECT_FALSE(recio::console_flags().continue_line);
}

}  // namespace
