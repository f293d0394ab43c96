// Where a failure happened, as the failure carries it: the field of a text record (by the
// general reader and by the record plans alike), the value of a list-directed record, the
// unformatted record and its byte, the fault in a format text, and the system's reason; and the
// line the report shows for each.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "recio/errors.h"
#include "recio/files.h"
#include "recio/format.h"
#include "recio/input.h"
#include "recio/list.h"
#include "recio/output.h"
#include "recio/plan.h"
#include "recio/run.h"
#include "record_bytes.h"
#include "support.h"

namespace {

using recio::place;
using testsupport::error_of;
using testsupport::scratch_dir;
using testsupport::write_file;

struct fresh_run : ::testing::Test {
  void SetUp() override { recio::reset_run(); }
  void TearDown() override {
    recio::detail::set_record_plans(true);
    recio::reset_run();
  }
  scratch_dir dir;
};

// A text file whose line `bad` fails: the error names the line, the field's columns and text
// and the descriptor, whether the record plan or the general reader reads the record.
TEST_F(fresh_run, FieldOfATextRecord) {
  const struct {
    const char* format;
    const char* bad_line;
    int number;
    std::int64_t first, last;
    const char* text;
    const char* descriptor;
  } cases[] = {
      {"(a8,2f10.4,f10.2)", "STA13     104.9903   39.73x2   1609.34", recio::err::real_bad_char, 19, 28, "   39.73x2",
       "F10.4"},
      {"(a8,2f10.4,f10.2)", "STA13     104.9903   39.7392   16.0.34", recio::err::real_bad_char, 29, 38,
       "   16.0.34", "F10.2"},
      // A comma ends a field early: its columns end before the comma.
      {"(a8,2f10.4,f10.2)", "STA13   1.5,x,3", recio::err::real_bad_char, 13, 13, "x", "F10.4"},
      {"(2x,i5,i3)", "  12345 1x", recio::err::int_bad_char, 8, 10, " 1x", "I3"},
      // The record ends inside the field: the field is what there is of it.
      {"(f5.1,i6)", "  1.5  4y", recio::err::int_bad_char, 6, 9, "  4y", "I6"},
      // Under T the field starts where T puts it; the general reader alone walks T.
      {"(t5,f4.1)", "    a.50", recio::err::real_bad_char, 5, 8, "a.50", "F4.1"},
  };
  for (bool plans : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.format) + (plans ? " with plans" : " without plans"));
      recio::detail::set_record_plans(plans);
      const std::string good = "STA01     104.9903   39.7392   1609.34";
      std::string text;
      for (int i = 1; i < 4; ++i) text += (std::string(c.format) == "(a8,2f10.4,f10.2)" ? good : "") + "\n";
      text += std::string(c.bad_line) + "\n";
      write_file(dir / "in.txt", text);
      const std::string name = (dir / "in.txt");
      recio::open_file(10, name, recio::form::text, recio::status::existing);
      const recio::format f = recio::compile_format(c.format);
      char station[8];
      float v[3] = {};
      std::int32_t n[2] = {};
      const bool ints = std::string(c.format) == "(2x,i5,i3)";
      const bool mixed = std::string(c.format) == "(f5.1,i6)";
      const recio::run_error e = error_of([&] {
        for (int i = 0; i < 4; ++i) {
          if (ints)
            recio::read_formatted(10, f, {recio::of(n[0]), recio::of(n[1])});
          else if (mixed)
            recio::read_formatted(10, f, {recio::of(v[0]), recio::of(n[0])});
          else if (std::string(c.format) == "(t5,f4.1)")
            recio::read_formatted(10, f, {recio::of(v[0])});
          else
            recio::read_formatted(10, f, {recio::chars(station, 8), recio::of(v[0]), recio::of(v[1]), recio::of(v[2])});
        }
      });
      recio::close_all();
      EXPECT_EQ(e.number(), c.number);
      const place& p = e.where();
      EXPECT_EQ(p.what, place::kind::field);
      EXPECT_EQ(p.file, name);
      EXPECT_EQ(p.record, 4);
      EXPECT_EQ(p.first, c.first);
      EXPECT_EQ(p.last, c.last);
      EXPECT_EQ(p.text, c.text);
      EXPECT_EQ(p.origin, c.descriptor);
    }
  }
}

// A data item that does not serve its value is placed at the field it would have read; on
// output it names its descriptor.
TEST_F(fresh_run, DataItemOfAnotherKind) {
  char line[] = "STA1      104.9903   39.7392";
  const recio::internal_unit v{line, sizeof line - 1, 1};
  char name[8];
  float lon = 0, lat = 0;
  for (bool plans : {true, false}) {
    recio::detail::set_record_plans(plans);
    const recio::run_error e = error_of([&] {
      recio::read_formatted(v, recio::compile_format("(a8,2x,f8.4,i10)"),
                            {recio::chars(name, 8), recio::of(lon), recio::of(lat)});
    });
    EXPECT_EQ(e.number(), recio::err::kind_real);
    EXPECT_EQ(recio::place_text(e.where()), "where: a character variable of the program, record 1, columns 19-28 (I10): "
                                            "\"   39.7392\"");
  }
  char out[20];
  const recio::internal_unit o{out, sizeof out, 1};
  const recio::run_error w = error_of([&] { recio::write_formatted(o, recio::compile_format("(i10)"), {recio::of(lat)}); });
  EXPECT_EQ(w.number(), recio::err::kind_real);
  EXPECT_EQ(recio::place_text(w.where()), "where: the edit descriptor I10 of the format, given a value of another kind");
}

// The lines of a file count from 1 again after a rewind; a character variable counts its
// elements.
TEST_F(fresh_run, RecordNumbersAfterARewindAndInCharacterVariables) {
  write_file(dir / "in.txt", "1\n2\nx\n");
  recio::open_file(10, (dir / "in.txt"), recio::form::text, recio::status::existing);
  const recio::format f = recio::compile_format("(i3)");
  std::int32_t k = 0;
  recio::read_formatted(10, f, {recio::of(k)});
  recio::rewind_file(10);
  const recio::run_error e = error_of([&] {
    for (int i = 0; i < 3; ++i) recio::read_formatted(10, f, {recio::of(k)});
  });
  EXPECT_EQ(e.where().record, 3);
  recio::close_all();

  char elements[] = "  1  2  z";
  const recio::internal_unit v{elements, 3, 3};
  std::int32_t three[3];
  const recio::run_error in_variable =
      error_of([&] { recio::read_formatted(v, recio::compile_format("(i3)"), {recio::array(three, 3)}); });
  EXPECT_EQ(in_variable.where().record, 3);
  EXPECT_EQ(recio::place_text(in_variable.where()),
            "where: a character variable of the program, record 3, columns 1-3 (I3): \"  z\"");
}

// A list-directed value that does not convert: its record and its columns up to the separator.
TEST_F(fresh_run, ValueOfAListDirectedRecord) {
  write_file(dir / "in.txt", "1 2\n3, 4.5 ,6\n");
  recio::open_file(10, (dir / "in.txt"), recio::form::text, recio::status::existing);
  std::int32_t k[5] = {};
  const recio::run_error e = error_of([&] { recio::read_list(10, {recio::array(k, 5)}); });
  recio::close_all();
  EXPECT_EQ(e.number(), recio::err::int_bad_char);
  EXPECT_EQ(e.where().record, 2);
  EXPECT_EQ(e.where().first, 4);
  EXPECT_EQ(e.where().last, 6);
  EXPECT_EQ(e.where().text, "4.5");
  EXPECT_EQ(e.where().origin, "");
}

// Unformatted records: the record's number and the byte it starts at, for a short record, a
// damaged one and the end of the file inside a record; the file mark is the place before the
// first record.
TEST_F(fresh_run, UnformattedRecordAndItsByte) {
  using recordbytes::reals;
  const std::string twelve = reals({1, 2, 3});
  const std::string three = recordbytes::record_file({twelve, twelve, reals({1, 2})});
  std::string damaged = recordbytes::record_file({twelve, twelve});
  damaged[1 + 14 + 13] = 9;  // the second record's trailing length byte
  const std::string cut = recordbytes::record_file({twelve, twelve}, false).substr(0, 1 + 14 + 5);
  const struct {
    const char* what;
    std::string bytes;
    int number;
    std::int64_t record, offset;
  } cases[] = {
      {"short record", three, recio::err::short_record, 3, 29},
      {"damaged record", damaged, recio::err::bad_mark, 2, 15},
      {"file ends inside a record", cut, recio::err::end_of_file, 2, 15},
      {"no file mark", "X" + three.substr(1), recio::err::bad_mark, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir / "in.bin", c.bytes);
    const std::string name = (dir / "in.bin");
    recio::open_file(10, name, recio::form::unformatted, recio::status::existing);
    float x[3];
    const recio::run_error e = error_of([&] {
      for (int i = 0; i < 4; ++i) recio::read_unformatted(10, {recio::piece_of(x)});
    });
    recio::close_all();
    EXPECT_EQ(e.number(), c.number);
    EXPECT_EQ(e.where().what, place::kind::record);
    EXPECT_EQ(e.where().file, name);
    EXPECT_EQ(e.where().record, c.record);
    EXPECT_EQ(e.where().offset, c.offset);
  }
}

// A fault in a format text is raised with the text, the fault's position and the origin the
// compiler was given; a compiled text without a fault keeps nothing of them.
TEST_F(fresh_run, FaultInAFormatText) {
  const struct {
    const char* text;
    int number;
    std::int64_t position;
  } cases[] = {
      {"(a8,2f10.4,f10,2)", recio::err::fmt_no_decimals, 14},
      {"(i5 6x)", recio::err::fmt_count_required, 5},
      {"(2x,q)", recio::err::fmt_unexpected, 4},
      {"(3/)", recio::err::fmt_count_not_allowed, 2},
      {"i5", recio::err::fmt_no_open_paren, 0},
      {"  (i5,,i6)", recio::err::fmt_unexpected, 6},
      {"(i10", recio::err::fmt_unterminated, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const recio::format f = recio::compile_format(c.text, "ifmt in run.cmd, line 3");
    float v[4] = {};
    std::int32_t k = 0;
    char in[] = "1234567890";
    const recio::internal_unit u{in, 10, 1};
    const recio::run_error e = error_of([&] { recio::read_formatted(u, f, {recio::of(k), recio::array(v, 4)}); });
    EXPECT_EQ(e.number(), c.number);
    EXPECT_EQ(e.where().what, place::kind::format);
    EXPECT_EQ(e.where().text, c.text);
    EXPECT_EQ(e.where().position, c.position);
    EXPECT_EQ(e.where().origin, "ifmt in run.cmd, line 3");
  }
  EXPECT_EQ(recio::compile_format("('a',f10.2)", "ofmt in run.cmd").text, "a");
}

// The line each kind of place gives the report.
TEST(PlaceText, EachKindReads) {
  place field;
  field.what = place::kind::field;
  field.file = "alps.txt";
  field.record = 13;
  field.first = 19;
  field.last = 28;
  field.text = "   39.73x2";
  field.origin = "F10.4";
  place one_column = field;
  one_column.first = one_column.last = 7;
  one_column.text = "x";
  one_column.origin.clear();
  place empty = field;
  empty.last = 18;
  empty.text.clear();
  place console = one_column;
  console.file = "CON";
  console.record = 4;
  place value;
  value.what = place::kind::value;
  value.file = "run.cmd";
  value.record = 2;
  value.first = 8;
  value.last = 10;
  value.text = "4.5";
  value.origin = "iproj";
  value.takes = "a whole number";
  place record;
  record.what = place::kind::record;
  record.file = "posts.bin";
  record.record = 3;
  record.offset = 45;
  place mark = record;
  mark.record = 0;
  place format;
  format.what = place::kind::format;
  format.text = "(a8,\t2f10,2)";
  format.position = 9;
  place system;
  system.what = place::kind::system;
  system.reason = recio::system_reason::no_such_folder;
  system.text = "out";
  place other = system;
  other.reason = recio::system_reason::other;
  other.code = 1234;
  const struct {
    const place& p;
    std::string line;
  } cases[] = {
      {field, "where: alps.txt, line 13, columns 19-28 (F10.4): \"   39.73x2\""},
      {one_column, "where: alps.txt, line 13, column 7: \"x\""},
      {empty, "where: alps.txt, line 13, column 19, an empty field (F10.4): \"\""},
      {console, "where: standard input, line 4, column 7: \"x\""},
      {value, "where: run.cmd, line 2, columns 8-10: iproj=4.5, but iproj takes a whole number"},
      {record, "where: posts.bin, record 3, which starts at byte 45 of the file"},
      {mark, "where: posts.bin, its first byte: a binary record file starts with the byte 4B (K)"},
      {format, "where: the program's own format: (a8,\t2f10,2)\r\n" + std::string(33 + 4, ' ') + "\t    ^"},
      {system, "why: no such folder: out (create it first, or correct the name)"},
      {other, "why: the system's error code 1234"},
      {place{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(recio::place_text(c.p), c.line);
}

// The system's codes in the words every host shows; a missing name is a missing folder when the
// call was to create the file or when its folder is not there.
TEST(PlaceText, SystemReasons) {
  using recio::reason_of;
  using recio::system_reason;
  EXPECT_EQ(reason_of(ENOENT), system_reason::no_such_file);
  EXPECT_EQ(reason_of(ENOENT, true), system_reason::no_such_folder);
  EXPECT_EQ(reason_of(ENOENT, false, false), system_reason::no_such_folder);
  EXPECT_EQ(reason_of(EISDIR), system_reason::is_a_folder);
  EXPECT_EQ(reason_of(ENOTDIR), system_reason::not_a_folder);
  EXPECT_EQ(reason_of(EACCES), system_reason::permission_denied);
  EXPECT_EQ(reason_of(EPERM), system_reason::permission_denied);
  EXPECT_EQ(reason_of(ENOSPC), system_reason::disk_full);
  EXPECT_EQ(reason_of(EPIPE), system_reason::reader_quit);
  EXPECT_EQ(reason_of(EMFILE), system_reason::no_more_files);
  EXPECT_EQ(reason_of(0x7ffe), system_reason::other);
}

// A stretch of records read on its own shifts its field and record places by the records before
// it; other places have no record to shift.
TEST(PlaceText, ShiftedRecords) {
  place p;
  p.what = place::kind::field;
  p.record = 3;
  p.shift_records(997);
  EXPECT_EQ(p.record, 1000);
  place f;
  f.what = place::kind::value;
  f.record = 3;
  f.shift_records(997);
  EXPECT_EQ(f.record, 3);
}

}  // namespace
