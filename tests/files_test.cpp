// Connections and unformatted record files: the byte layout, reads and writes with their end of
// file and failures, the connection states, text connections, devices and the blank-name rule.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "recio/console.h"
#include "recio/errors.h"
#include "recio/files.h"
#include "recio/files_internal.h"
#include "recio/locks.h"
#include "recio/run.h"
#include "support.h"
#include "testing/records.h"
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>

#include <thread>

#include "support_posix.h"
#endif

namespace {

using namespace recio;
using testsupport::read_file;
using testsupport::scratch_dir;
using testsupport::working_directory;
using testsupport::write_file;

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

std::string pattern(std::size_t n, int seed = 0) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed)) % 251);
  return s;
}

using suitetest::framed_record;  // the reference layout

// A whole record file: the file mark, the framed records, the end mark.
std::string marked(std::initializer_list<std::string> records) { return suitetest::framed_file(records); }

// The failure a call ends the run with.
run_error failure_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const run_error& e) {
    return e;
  }
  ADD_FAILURE() << "no failure";
  return run_error(0);
}

class Files : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }
  void TearDown() override { fresh(); }
  static void fresh() {
    close_all();
    set_arguments(0, nullptr);
    detail::set_connection_buffer_size(0);
  }
  std::string path(const std::string& name) { return dir / name; }
  // Opens an unformatted file and writes one record per string, optionally with totals.
  void write_records(const std::string& file, const std::vector<std::string>& records, bool with_total) {
    ASSERT_NO_THROW(open_file(8, file, form::unformatted, status::existing_or_new));
    for (const auto& r : records) {
      std::string copy = r;
      piece p{copy.data(), copy.size()};
      ASSERT_NO_THROW(write_unformatted(8, {p}, with_total ? copy.size() : no_total));
    }
    ASSERT_NO_THROW(close_file(8));
  }
  int read_into(unit u, std::string& buf) {
    piece p{buf.data(), buf.size()};
    return read_unformatted(u, {p}, takes::end_and_error);
  }

  scratch_dir dir;
};

TEST_F(Files, WorkedExamples) {
  float v[3] = {1.0f, 2.0f, 3.0f};
  ASSERT_NO_THROW(open_file(9, path("three.bin"), form::unformatted, status::existing_or_new));
  ASSERT_NO_THROW(write_unformatted(9, {piece_of(v[0]), piece_of(v[1]), piece_of(v[2])}));
  ASSERT_NO_THROW(close_file(9));
  EXPECT_EQ(read_file(path("three.bin")),
            bytes({0x4B, 0x0C, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40, 0x0C, 0x82}));

  std::string r200 = pattern(200);
  write_records(path("r200.bin"), {r200}, false);
  EXPECT_EQ(read_file(path("r200.bin")), "\x4B\x81" + r200.substr(0, 128) + "\x81\x48" + r200.substr(128) + "\x48\x82");

  std::string r129 = pattern(129), r256 = pattern(256), r128 = pattern(128);
  write_records(path("edges.bin"), {r128, r256, r129}, false);
  EXPECT_EQ(read_file(path("edges.bin")), "\x4B\x80" + r128 + "\x80" + "\x81" + r256.substr(0, 128) + "\x81\x80" +
                                              r256.substr(128) + "\x80" + "\x81" + r129.substr(0, 128) + "\x81\x01" +
                                              r129.substr(128) + "\x01\x82");

  ASSERT_NO_THROW(open_file(9, path("empty.bin"), form::unformatted, status::existing_or_new));
  ASSERT_NO_THROW(close_file(9));
  EXPECT_EQ(read_file(path("empty.bin")), bytes({0x4B, 0x82}));
}

// Every record size, with and without total, at the classic and the chosen buffer sizes and at
// sizes that put buffer edges inside every part of a segment.
class FilesSizes : public Files, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(FilesSizes, RecordsRoundTripIdenticallyWithAndWithoutTotal) {
  detail::set_connection_buffer_size(GetParam());
  std::vector<std::string> records;
  int seed = 0;
  for (std::size_t n : {0, 1, 127, 128, 129, 255, 256, 257, 5000, 130, 3}) records.push_back(pattern(n, seed++));
  std::string expected = "\x4B";
  for (const auto& r : records) expected += framed_record(r);
  expected += '\x82';

  write_records(path("with.bin"), records, true);
  write_records(path("without.bin"), records, false);
  EXPECT_EQ(read_file(path("with.bin")), expected);
  EXPECT_EQ(read_file(path("without.bin")), expected);

  ASSERT_NO_THROW(open_file(8, path("without.bin"), form::unformatted, status::existing));
  for (const auto& r : records) {
    std::string got(r.size(), '?');
    ASSERT_EQ(read_into(8, got), 0) << r.size();
    EXPECT_EQ(got, r);
  }
  std::string none;
  EXPECT_EQ(read_into(8, none), -1);
}

// A record written without total whose last segment starts in one buffer load and ends in the
// next: its leading length byte leaves with the earlier load and must already hold the count of
// that last segment.
TEST_P(FilesSizes, LastSegmentAcrossBufferFlushIsFramed) {
  const std::size_t size = GetParam();
  detail::set_connection_buffer_size(size);
  // A short record in front shifts the long one so that its last segment's leading byte is in
  // the first buffer load and its data runs past it.
  for (std::size_t prefix = 0; prefix <= 128; ++prefix) {
    for (std::size_t full = 0;; ++full) {
      const std::size_t lead_at = 1 + (prefix + 2) + 130 * full;
      if (lead_at >= size) break;
      if (size - lead_at > 128) continue;
      std::string first = pattern(prefix), rec = pattern(128 * full + 128, 1);
      write_records(path("patch.bin"), {first, rec}, false);
      EXPECT_EQ(read_file(path("patch.bin")), marked({first, rec}));
      return;
    }
  }
  GTEST_SKIP() << "no record straddles at this size";
}

INSTANTIATE_TEST_SUITE_P(BufferSizes, FilesSizes,
                         ::testing::Values(std::size_t{1024}, std::size_t{65536}, connection_buffer_size,
                                           std::size_t{1}, std::size_t{5}, std::size_t{129}, std::size_t{200}));

TEST_F(Files, ReadListShorterOrLongerThanRecord) {
  std::string r40 = pattern(40), r8 = pattern(8, 3), r200 = pattern(200, 5), last = pattern(6, 9);
  write_records(path("f.bin"), {r40, r8, r200, r8, last}, true);
  ASSERT_NO_THROW(open_file(8, path("f.bin"), form::unformatted, status::existing));

  std::int32_t a = 0, b = 0, c = 0;  // three 4-byte pieces of raw bytes
  ASSERT_NO_THROW(read_unformatted(8, {piece{&a, 4}, piece{&b, 4}, piece{&c, 4}}));
  std::string first12(12, '\0');
  std::memcpy(first12.data(), &a, 4);
  std::memcpy(first12.data() + 4, &b, 4);
  std::memcpy(first12.data() + 8, &c, 4);
  EXPECT_EQ(first12, r40.substr(0, 12));

  std::string twelve(12, '-');
  EXPECT_EQ(read_into(8, twelve), err::short_record);
  EXPECT_EQ(twelve, r8 + "----");  // what was moved before the failure, nothing else

  // Pieces that split across segment ends, with empty pieces between.
  std::string p1(7, 0), p2(150, 0), p3(43, 0);
  char dummy = 0;
  ASSERT_NO_THROW(read_unformatted(8, {piece{p1.data(), 7}, piece{&dummy, 0}, piece{p2.data(), 150},
                                 piece{p3.data(), 43}, piece{&dummy, 0}}));
  EXPECT_EQ(p1 + p2 + p3, r200);

  // An empty list skips a whole record.
  ASSERT_NO_THROW(read_unformatted(8, std::span<const piece>{}));
  std::string got(6, 0);
  ASSERT_EQ(read_into(8, got), 0);
  EXPECT_EQ(got, last);
}

TEST_F(Files, EmptyRecordReadWithListIsShort) {
  write_records(path("e.bin"), {"", "xy"}, false);
  ASSERT_NO_THROW(open_file(8, path("e.bin"), form::unformatted, status::existing));
  std::string one(1, 0);
  EXPECT_EQ(read_into(8, one), err::short_record);
  std::string two(2, 0);
  ASSERT_EQ(read_into(8, two), 0);
  EXPECT_EQ(two, "xy");
}

// Files as found on disk: where the end of file comes and which bytes are refused.
TEST_F(Files, EndOfFileAndBadFraming) {
  const std::string seg128 = std::string(1, '\x81') + pattern(128) + '\x81';
  struct row {
    const char* what;
    std::string file;
    std::vector<int> results;  // one read of 2 bytes each
  } rows[] = {
      {"empty file", "", {-1}},
      {"marks only", bytes({0x4B, 0x82}), {-1}},
      {"mark without end mark", bytes({0x4B}), {-1}},
      {"record without end mark", bytes({0x4B, 2, 'a', 'b', 2}), {0, -1}},
      {"ends inside a segment", bytes({0x4B, 3, 'a'}), {-1}},
      {"ends before a trailing byte", bytes({0x4B, 2, 'a', 'b'}), {-1}},
      {"ends between segments", "\x4B" + seg128, {-1}},
      {"end mark where a segment goes on", "\x4B" + seg128 + "\x82", {-1}},
      {"no file mark", bytes({0x4C, 2, 'a', 'b', 2, 0x82}), {err::bad_mark}},
      {"trailing byte differs", bytes({0x4B, 2, 'a', 'b', 3, 2, 'c', 'd', 2, 0x82}), {err::bad_mark}},
      {"full segment closed as 128", "\x4B\x81" + pattern(128) + "\x80", {err::bad_mark}},
      {"length byte 131", bytes({0x4B, 131}), {err::bad_mark}},
      {"length byte 255", bytes({0x4B, 255}), {err::bad_mark}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    write_file(path("in.bin"), r.file);
    ASSERT_NO_THROW(open_file(8, path("in.bin"), form::unformatted, status::existing));
    for (int expected : r.results) {
      std::string two(2, 0);
      EXPECT_EQ(read_into(8, two), expected);
    }
    if (r.results.back() == -1) {
      std::string two(2, 0);
      EXPECT_EQ(read_into(8, two), err::at_end);
      EXPECT_EQ(write_unformatted(8, {}, no_total, takes::error), err::at_end);
    }
    ASSERT_NO_THROW(close_file(8));
    EXPECT_EQ(read_file(path("in.bin")), r.file);  // reading never changes a file
  }
}

TEST_F(Files, UntakenEndOfFileAndFailuresNameStatementAndFile) {
  std::string file = path("e.bin");
  write_file(file, bytes({0x4B, 0x82}));
  ASSERT_NO_THROW(open_file(8, file, form::unformatted, status::existing));
  run_error eof = failure_of([] { read_unformatted(8, std::span<const piece>{}); });
  EXPECT_EQ(eof.number(), err::end_of_file);
  EXPECT_EQ(eof.kind(), stmt::read);
  EXPECT_EQ(eof.file(), file);
  run_error again = failure_of([] { static_cast<void>(read_unformatted(8, std::span<const piece>{}, takes::end)); });
  EXPECT_EQ(again.number(), err::at_end);
  EXPECT_EQ(again.file(), file);
  run_error w = failure_of([] { write_unformatted(8, std::span<const piece>{}); });
  EXPECT_EQ(w.number(), err::at_end);
  EXPECT_EQ(w.kind(), stmt::write);
}

TEST_F(Files, BadFileMarkIsCheckedAgainAfterRewind) {
  write_file(path("bad.bin"), bytes({0x00, 0, 0, 0x82}));
  ASSERT_NO_THROW(open_file(8, path("bad.bin"), form::unformatted, status::existing));
  std::string none;
  EXPECT_EQ(read_into(8, none), err::bad_mark);
  ASSERT_NO_THROW(rewind_file(8));
  EXPECT_EQ(read_into(8, none), err::bad_mark);
}

TEST_F(Files, RewindAfterEndReadsAgain) {
  write_records(path("r.bin"), {"ab"}, true);
  ASSERT_NO_THROW(open_file(8, path("r.bin"), form::unformatted, status::existing));
  std::string two(2, 0);
  ASSERT_EQ(read_into(8, two), 0);
  ASSERT_EQ(read_into(8, two), -1);
  ASSERT_EQ(read_into(8, two), err::at_end);
  ASSERT_NO_THROW(rewind_file(8));
  two = "..";
  ASSERT_EQ(read_into(8, two), 0);
  EXPECT_EQ(two, "ab");
}

TEST_F(Files, ExistingFileUntouchedUntilFirstWriteWhichCutsItOff) {
  std::string a = pattern(10), b = pattern(20, 1), c = pattern(30, 2);
  write_records(path("x.bin"), {a, b}, true);
  const std::string before = read_file(path("x.bin"));

  ASSERT_NO_THROW(open_file(8, path("x.bin"), form::unformatted, status::existing_or_new));
  ASSERT_NO_THROW(close_file(8));
  EXPECT_EQ(read_file(path("x.bin")), before);

  // The first write after the open empties the file.
  write_records(path("x.bin"), {c}, false);
  EXPECT_EQ(read_file(path("x.bin")), marked({c}));

  // The first write after reads cuts the file off behind the record read.
  write_records(path("x.bin"), {a, b}, true);
  ASSERT_NO_THROW(open_file(8, path("x.bin"), form::unformatted, status::existing));
  std::string got(10, 0);
  ASSERT_EQ(read_into(8, got), 0);
  std::string copy = c;
  ASSERT_NO_THROW(write_unformatted(8, {piece{copy.data(), copy.size()}}));
  ASSERT_NO_THROW(close_file(8));
  EXPECT_EQ(read_file(path("x.bin")), marked({a, c}));

  // After a rewind the first write cuts it off at the start, file mark included.
  ASSERT_NO_THROW(open_file(8, path("x.bin"), form::unformatted, status::existing));
  ASSERT_EQ(read_into(8, got), 0);
  ASSERT_NO_THROW(rewind_file(8));
  ASSERT_NO_THROW(write_unformatted(8, {piece{copy.data(), copy.size()}}));
  ASSERT_NO_THROW(close_file(8));
  EXPECT_EQ(read_file(path("x.bin")), marked({c}));
}

TEST_F(Files, ReadWhileWritingFinishesTheFile) {
  ASSERT_NO_THROW(open_file(8, path("w.bin"), form::unformatted, status::existing_or_new));
  std::string rec = "abc";
  ASSERT_NO_THROW(write_unformatted(8, {piece{rec.data(), 3}}));
  std::string got(3, 0);
  EXPECT_EQ(read_into(8, got), -1);
  EXPECT_EQ(read_file(path("w.bin")), marked({rec}));  // already out, before the close
  EXPECT_EQ(read_into(8, got), err::at_end);
  ASSERT_NO_THROW(rewind_file(8));
  ASSERT_EQ(read_into(8, got), 0);
  EXPECT_EQ(got, rec);
  ASSERT_NO_THROW(close_file(8));
  EXPECT_EQ(read_file(path("w.bin")), marked({rec}));

  // A created file read at once: the marks are written and the read meets the end.
  ASSERT_NO_THROW(open_file(8, path("n.bin"), form::unformatted, status::existing_or_new));
  EXPECT_EQ(read_into(8, got), -1);
  ASSERT_NO_THROW(close_file(8));
  EXPECT_EQ(read_file(path("n.bin")), bytes({0x4B, 0x82}));
}

TEST_F(Files, TotalThatDiffersFromPiecesIsRefusedBeforeAnyByte) {
  ASSERT_NO_THROW(open_file(8, path("t.bin"), form::unformatted, status::existing_or_new));
  std::int32_t v = 7;
  EXPECT_THROW(write_unformatted(8, {piece_of(v)}, 5), std::logic_error);
  ASSERT_NO_THROW(close_file(8));
  EXPECT_EQ(read_file(path("t.bin")), bytes({0x4B, 0x82}));
}

TEST_F(Files, WrongFormTransfers) {
  ASSERT_NO_THROW(open_file(8, path("t.txt"), form::text, status::existing_or_new));
  ASSERT_NO_THROW(open_file(9, path("u.bin"), form::unformatted, status::existing_or_new));
  std::string buf(4, 0);
  EXPECT_EQ(read_into(8, buf), err::wrong_form);
  EXPECT_EQ(failure_of([] { write_unformatted(8, std::span<const piece>{}); }).number(), err::wrong_form);
  run_error sink = failure_of([] { detail::text_sink(9); });
  EXPECT_EQ(sink.number(), err::wrong_form);
  EXPECT_EQ(sink.file(), path("u.bin"));
  EXPECT_EQ(failure_of([] { detail::text_source(9); }).number(), err::wrong_form);
  EXPECT_THROW(write_unformatted(42, std::span<const piece>{}), run_abort);  // never opened
  EXPECT_THROW(detail::text_source(42), run_abort);
  run_error console = failure_of([] { write_unformatted(6, std::span<const piece>{}); });
  EXPECT_EQ(console.number(), err::wrong_form);
  EXPECT_EQ(console.file(), "CON");
}

// ---- text connections

TEST_F(Files, TextRecordsEndWithCrLfAndReadBackAnyLineEnd) {
  ASSERT_NO_THROW(open_file(10, path("out.txt"), form::text, status::existing_or_new));
  auto& sink = detail::text_sink(10);
  EXPECT_EQ(sink.name(), path("out.txt"));
  sink.put_record("first", false);
  sink.put_record("", true);
  sink.put_record(std::string(3000, 'x'), false);
  ASSERT_NO_THROW(close_file(10));
  EXPECT_EQ(read_file(path("out.txt")), "first\r\n\r\n" + std::string(3000, 'x') + "\r\n");

  // Lines copied out, and lines taken where they lie in the buffer when they lie there whole:
  // buffer edges fall in front of, between and after the two bytes of CR LF.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4},
                           std::size_t{5}, std::size_t{7}})
    for (bool in_place : {false, true}) {
      SCOPED_TRACE(size);
      SCOPED_TRACE(in_place);
      detail::set_connection_buffer_size(size);
      write_file(path("in.txt"), std::string("a\r\nb\rc\nd\n\r\x1A z\r\n\n") + std::string(700, 'q') + "\rlast");
      ASSERT_NO_THROW(open_file(10, path("in.txt"), form::text, status::existing));
      auto& src = detail::text_source(10);
      std::vector<std::string> got;
      std::string line = "stale";
      std::string_view record;
      while (in_place ? src.get_record_view(line, record) : src.get_record(line))
        got.emplace_back(in_place ? record : std::string_view(line));
      EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c", "d", "", "\x1A z", "", std::string(700, 'q'), "last"}));
      EXPECT_EQ(failure_of([] { detail::text_source(10); }).number(), err::at_end);
      EXPECT_EQ(failure_of([] { detail::text_sink(10); }).number(), err::at_end);
      ASSERT_NO_THROW(close_file(10));
    }
}

TEST_F(Files, TextConnectionStates) {
  write_file(path("t.txt"), "one\r\ntwo\r\nthree\r\n");
  // Opened and closed: unchanged. After one record read, the first write cuts off behind it.
  ASSERT_NO_THROW(open_file(10, path("t.txt"), form::text, status::existing));
  ASSERT_NO_THROW(close_file(10));
  EXPECT_EQ(read_file(path("t.txt")), "one\r\ntwo\r\nthree\r\n");
  ASSERT_NO_THROW(open_file(10, path("t.txt"), form::text, status::existing));
  std::string line;
  ASSERT_TRUE(detail::text_source(10).get_record(line));
  detail::text_sink(10).put_record("new", false);
  // A read in the writing state writes the file out and meets its end.
  EXPECT_FALSE(detail::text_source(10).get_record(line));
  EXPECT_EQ(read_file(path("t.txt")), "one\r\nnew\r\n");
  ASSERT_NO_THROW(rewind_file(10));
  ASSERT_TRUE(detail::text_source(10).get_record(line));
  EXPECT_EQ(line, "one");
  ASSERT_NO_THROW(close_file(10));

  ASSERT_NO_THROW(open_file(10, path("created.txt"), form::text, status::existing_or_new));
  ASSERT_NO_THROW(close_file(10));
  EXPECT_EQ(read_file(path("created.txt")), "");
}

// ---- opening

TEST_F(Files, OpenFailures) {
  EXPECT_EQ(open_file(8, path("missing.bin"), form::unformatted, status::existing, takes::error), err::file_not_found);
  EXPECT_FALSE(testsupport::file_exists(path("missing.bin")));
  run_error missing = failure_of([&] { open_file(8, "  " + path("missing.bin") + " ", form::text, status::existing); });
  EXPECT_EQ(missing.number(), err::file_not_found);
  EXPECT_EQ(missing.kind(), stmt::open);
  EXPECT_EQ(missing.file(), path("missing.bin"));

  EXPECT_EQ(open_file(8, dir.path().string(), form::text, status::existing, takes::error), err::access_denied);
  EXPECT_EQ(open_file(8, path("no/such/dir.bin"), form::text, status::existing_or_new, takes::error),
            err::file_not_found);
  EXPECT_EQ(open_file(8, "NUL", form::unformatted, status::existing, takes::error), err::device_unformatted);

#ifndef _WIN32
  if (!testsupport::is_superuser()) {
    write_file(path("locked.bin"), "x");
    ASSERT_TRUE(testsupport::deny_access(path("locked.bin")));
    EXPECT_EQ(open_file(8, path("locked.bin"), form::text, status::existing, takes::error), err::access_denied);
  }

  // The system running out of files.
  int r = 0;
  {
    testsupport::no_more_files limit;
    ASSERT_TRUE(limit.ok());
    r = open_file(8, path("one.bin"), form::text, status::existing_or_new, takes::error);
  }
  EXPECT_EQ(r, err::no_more_files);
#endif
}

TEST_F(Files, AtMostTwentyConnections) {
  for (unit u = 20; u < 20 + max_connections; ++u)
    ASSERT_NO_THROW(open_file(u, path(std::string("f").append(std::to_string(u))), form::text, status::existing_or_new));
  EXPECT_EQ(open_file(99, path("extra"), form::text, status::existing_or_new, takes::error), err::too_many_files);
  EXPECT_FALSE(testsupport::file_exists(path("extra")));
  EXPECT_EQ(open_file(99, "NUL", form::text, status::existing, takes::error), err::too_many_files);
  // A unit opened again on another file gives up its old one first, so the count holds.
  ASSERT_NO_THROW(open_file(20, path("replacement"), form::text, status::existing_or_new));
  ASSERT_NO_THROW(close_file(21));
  ASSERT_NO_THROW(open_file(99, path("extra"), form::text, status::existing_or_new));
}

// Links, and names that differ only in letter case, as a POSIX host has them.
#ifndef _WIN32
TEST_F(Files, SameFileUnderAnotherUnitOrName) {
  write_records(path("a.bin"), {"abcd", "efgh"}, true);
  const std::string before = read_file(path("a.bin"));
  ASSERT_TRUE(testsupport::make_links(path("a.bin"), path("hard.bin"), path("soft.bin")));
  ASSERT_NO_THROW(open_file(8, path("a.bin"), form::unformatted, status::existing));
  for (const std::string& other : {path("a.bin"), dir.path().string() + "/./a.bin", path("hard.bin"), path("soft.bin")}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(open_file(9, other, form::unformatted, status::existing_or_new, takes::error), err::already_connected);
  }
  // Same unit, same file: the connection is kept where it stands, and the form must match.
  std::string got(4, 0);
  ASSERT_EQ(read_into(8, got), 0);
  ASSERT_NO_THROW(open_file(8, path("hard.bin"), form::unformatted, status::existing));
  EXPECT_EQ(open_file(8, path("a.bin"), form::text, status::existing, takes::error), err::reopen_other_form);
  ASSERT_EQ(read_into(8, got), 0);
  EXPECT_EQ(got, "efgh");
  // Another file on the same unit closes the first one, finished.
  ASSERT_NO_THROW(open_file(8, path("b.bin"), form::unformatted, status::existing_or_new));
  ASSERT_NO_THROW(open_file(8, path("a.bin"), form::unformatted, status::existing));
  EXPECT_EQ(read_file(path("b.bin")), bytes({0x4B, 0x82}));
  EXPECT_EQ(read_file(path("a.bin")), before);
  // A name that differs only in case is another file on this system.
  ASSERT_NO_THROW(open_file(9, path("A.BIN"), form::unformatted, status::existing_or_new));
}
#endif

TEST_F(Files, DeviceNames) {
  struct row {
    const char* name;
    bool device;
  } rows[] = {{"CON", true},   {"con.txt", true},  {"Nul.dat", true}, {"LPT1", true},     {"aux", true},
              {"user.x", true}, {"Line.a.", false}, {"CONS", false},   {"co", false},      {"sub/CON", false},
              {"a.con", false}, {"CON.x.y", false}, {"prn1", false},   {"err.log", true}, {"com1.", true},
              // Names that only some systems take for devices are files, as on every other system.
              {"com2.txt", false}, {"nul.a.b", false}, {"lpt9", false}};
  ASSERT_TRUE(std::filesystem::create_directory(path("sub")));
  // Whether the folder lists a file of that name (asking by name would ask the system, which may
  // take it for a device). Some systems drop the dots that end a name.
  auto listed = [](const std::filesystem::path& name) {
    const std::filesystem::path folder = name.has_parent_path() ? name.parent_path() : ".";
    std::string bare = name.filename().string();
    while (bare.size() > 1 && bare.back() == '.') bare.pop_back();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string listed_name = entry.path().filename().string();
      if (listed_name == name.filename().string() || listed_name == bare) return true;
    }
    return false;
  };
  const working_directory in_dir(dir.path());
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(open_file(8, r.name, form::unformatted, status::existing_or_new, takes::error),
              r.device ? err::device_unformatted : 0);
    close_file(8);
    EXPECT_EQ(listed(r.name), !r.device);
  }
#ifdef _WIN32
  // Files whose names the system takes for devices go only by their literal paths.
  for (const auto& r : rows) {
    if (r.device) continue;
    std::string literal = "\\\\?\\" + (dir.path() / r.name).string();
    for (char& c : literal)
      if (c == '/') c = '\\';
    std::error_code ec;
    std::filesystem::remove(literal, ec);
  }
#endif
}

TEST_F(Files, WriteFailuresAreReported) {
  if (!testsupport::file_exists("/dev/full")) GTEST_SKIP();
  // A record larger than the buffer fails at its write; a small one when the close writes it out.
  ASSERT_NO_THROW(open_file(8, "/dev/full", form::unformatted, status::existing));
  std::string big(connection_buffer_size * 2, 'b');
  run_error w = failure_of([&] { write_unformatted(8, {piece{big.data(), big.size()}}); });
  EXPECT_EQ(w.number(), err::disk_full);
  EXPECT_EQ(w.kind(), stmt::write);
  EXPECT_EQ(w.file(), "/dev/full");
  close_all();

  ASSERT_NO_THROW(open_file(8, "/dev/full", form::text, status::existing));
  detail::text_sink(8).put_record("small", false);
  run_error c = failure_of([] { close_file(8); });
  EXPECT_EQ(c.number(), err::disk_full);
  EXPECT_EQ(c.kind(), stmt::close);
  EXPECT_NO_THROW(close_file(8));  // the connection is gone all the same

  ASSERT_NO_THROW(open_file(8, "/dev/full", form::text, status::existing));
  detail::text_sink(8).put_record("small", false);
  EXPECT_NO_THROW(close_all());
  ASSERT_NO_THROW(open_file(8, "/dev/full", form::text, status::existing));
  detail::text_sink(8).put_record("small", false);
  EXPECT_EQ(failure_of([] { close_all_checked(); }).number(), err::disk_full);
  EXPECT_NO_THROW(close_all_checked());
}

TEST_F(Files, FailedRewindLeavesAConsistentConnection) {
  // The end mark and the buffer cannot go out: the rewind reports it, and the connection is
  // left after what reached the file with an empty buffer, so later reads take what the file
  // gives (/dev/full reads as zero bytes: empty records) and never bytes beyond the buffer.
  if (!testsupport::file_exists("/dev/full")) GTEST_SKIP();
  ASSERT_NO_THROW(open_file(8, "/dev/full", form::unformatted, status::existing));
  float xyz[3] = {1, 2, 3};
  ASSERT_NO_THROW(write_unformatted(8, {piece_of(xyz)}));
  EXPECT_EQ(rewind_file(8, takes::error), err::disk_full);
  float into[40] = {};
  for (int i = 0; i < 40000; ++i) {
    const int r = read_unformatted(8, {piece{into, sizeof into}}, takes::end_and_error);
    ASSERT_EQ(r, err::short_record) << "read " << i;
  }
  EXPECT_NO_THROW(close_all_checked());
}

TEST_F(Files, RewindOfTheConsoleAndUnitNames) {
  EXPECT_EQ(rewind_file(5, takes::error), err::rewind_console);
  run_error r = failure_of([] { rewind_file(star); });
  EXPECT_EQ(r.number(), err::rewind_console);
  EXPECT_EQ(r.kind(), stmt::rewind);
  EXPECT_EQ(r.file(), "CON");
  ASSERT_NO_THROW(open_file(6, "con", form::text, status::existing));
  EXPECT_EQ(rewind_file(6, takes::error), err::rewind_console);
  EXPECT_EQ(unit_name(6), "con");
  EXPECT_EQ(unit_name(5), "CON");
  ASSERT_NO_THROW(open_file(7, "NUL", form::text, status::existing));
  detail::text_sink(7).put_record("gone", false);
  std::string line;
  EXPECT_FALSE(detail::text_source(7).get_record(line));
  EXPECT_NO_THROW(rewind_file(7));
}

// What a program asks before it reads records in batches: a device takes them as they come.
TEST_F(Files, DevicesAreTheDeviceNamesAndTheConsole) {
  ASSERT_NO_THROW(open_file(6, "con", form::text, status::existing));
  ASSERT_NO_THROW(open_file(7, "NUL", form::text, status::existing));
  ASSERT_NO_THROW(open_file(8, path("plain.txt"), form::text, status::existing_or_new));
  EXPECT_TRUE(is_device(6));
  EXPECT_TRUE(is_device(7));
  EXPECT_FALSE(is_device(8));
  EXPECT_TRUE(is_device(5));  // nothing connected: the console
  EXPECT_TRUE(is_device(12));
}

TEST_F(Files, FileSizeOfPlainFilesOnly) {
  write_file(path("s.bin"), pattern(1000));
  ASSERT_NO_THROW(open_file(8, path("s.bin"), form::unformatted, status::existing));
  EXPECT_EQ(file_size(8), 1000u);
  ASSERT_NO_THROW(open_file(9, "nul", form::text, status::existing));
  EXPECT_EQ(file_size(9), std::nullopt);  // a device
  EXPECT_EQ(file_size(10), std::nullopt);  // not connected
  EXPECT_EQ(file_size(6), std::nullopt);   // the console
  if (testsupport::file_exists("/dev/zero")) {
    ASSERT_NO_THROW(open_file(11, "/dev/zero", form::unformatted, status::existing));
    EXPECT_EQ(file_size(11), std::nullopt);  // a character device has no size to go by
  }
}

// ---- the blank-name rule

TEST_F(Files, BlankNameTakesTheNextArgument) {
  std::vector<std::string> args{"program", "   ", "first.bin", std::string(79, 'n'), "spare", std::string(80, 'o')};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  set_arguments(static_cast<int>(argv.size()), argv.data());
  const working_directory in_dir(dir.path());
  EXPECT_NO_THROW(open_file(8, "   ", form::unformatted, status::existing_or_new));
  EXPECT_NO_THROW(open_file(9, "", form::text, status::existing_or_new));
  EXPECT_NO_THROW(open_file(8, "named.bin", form::text, status::existing_or_new));  // a name takes no argument
  EXPECT_NO_THROW(open_file(10, "", form::text, status::existing_or_new));
  EXPECT_EQ(unit_name(9), std::string(79, 'n'));
  EXPECT_EQ(unit_name(10), "spare");
  // An argument longer than its 79 characters stops the run (every connection closed) instead
  // of naming a cut file.
  int stopped = -1;
  try {
    (void)open_file(11, "", form::text, status::existing_or_new, takes::end_and_error);
  } catch (const run_stop& s) {
    stopped = s.status;
  }
  EXPECT_EQ(stopped, 2);
  EXPECT_TRUE(testsupport::file_exists(path("first.bin")));
  EXPECT_TRUE(testsupport::file_exists(path(std::string(79, 'n'))));
  EXPECT_FALSE(testsupport::file_exists(path(std::string(79, 'o'))));
}

// The console on buffers for the time of a test.
class FilesConsole : public Files {
 protected:
  void SetUp() override {
    reset_run();
    Files::SetUp();
  }
  void TearDown() override {
    Files::TearDown();
    set_console(nullptr);
    reset_run();
  }
  void use_console(const std::string& input) {
    con = std::make_unique<buffer_console>(input);
    set_console(con.get());
  }
  std::unique_ptr<buffer_console> con;
};

TEST_F(FilesConsole, BlankNameAsksOnTheConsoleUntilANameIsTyped) {
  use_console("   \n  typed.bin  \n" + std::string(78, 'm') + "\n" + std::string(79, 'w') + "\n");
  detail::console_put_record(" prompt", false);
  const working_directory in_dir(dir.path());
  int first = open_file(10, "  ", form::text, status::existing_or_new, takes::end_and_error);
  int second = open_file(11, "", form::text, status::existing_or_new, takes::end_and_error);
  EXPECT_EQ(unit_name(10), "typed.bin");
  EXPECT_EQ(unit_name(11), std::string(78, 'm'));
  // An answer longer than its 78 characters stops the run (every connection closed) instead of
  // naming a cut file.
  int stopped = -1;
  try {
    (void)open_file(12, "", form::text, status::existing_or_new, takes::end_and_error);
  } catch (const run_stop& s) {
    stopped = s.status;
  }
  ASSERT_EQ(first, 0);
  ASSERT_EQ(second, 0);
  EXPECT_EQ(stopped, 2);
  const std::string ask = "File name missing or blank - please enter file name\r\nUNIT ";
  EXPECT_EQ(con->out.substr(0, con->out.find("12? ") + 4),
            "prompt\r\n" + ask + "10? " + ask + "10? " + ask + "11? " + ask + "12? ");
  EXPECT_NE(con->out.find("file name longer than 78 bytes: " + std::string(79, 'w')), std::string::npos);
  EXPECT_TRUE(testsupport::file_exists(path("typed.bin")));
  EXPECT_FALSE(testsupport::file_exists(path(std::string(78, 'w'))));
}

TEST_F(FilesConsole, EndOfConsoleInputDuringTheDialogueFailsTheOpen) {
  use_console("  \n");
  EXPECT_EQ(open_file(12, "", form::text, status::existing_or_new, takes::error), err::end_of_file);
  run_error e = failure_of([] { open_file(12, " ", form::unformatted, status::existing_or_new); });
  EXPECT_EQ(e.number(), err::end_of_file);
  EXPECT_EQ(e.kind(), stmt::open);
  EXPECT_EQ(unit_name(12), "CON");  // nothing was connected
}

TEST_F(FilesConsole, DeviceConnectionsFollowTheConsoleRules) {
  use_console("typed line\n");
  ASSERT_NO_THROW(open_file(11, "ERR", form::text, status::existing));
  ASSERT_NO_THROW(open_file(12, "lpt1.out", form::text, status::existing));
  ASSERT_NO_THROW(open_file(13, "User", form::text, status::existing));
  ASSERT_NO_THROW(open_file(14, "nul.txt", form::text, status::existing));
  detail::text_sink(11).put_record(" first", false);
  detail::text_sink(11).put_record("0second", false);
  detail::text_sink(12).put_record(" printed", false);
  detail::text_sink(6).put_record(" screen", true);
  detail::text_sink(13).put_record(" more", false);
  detail::text_sink(14).put_record(" vanishes", false);
  EXPECT_EQ(failure_of([] { detail::text_source(11); }).number(), err::read_refused);
  auto& in = detail::text_source(13);
  std::string line;
  in.begin_statement();
  ASSERT_TRUE(in.get_record(line));
  in.end_statement();
  EXPECT_EQ(line, "typed line");
  close_all();
  EXPECT_EQ(con->err, "first\r\n\r\nsecond\r\n");  // its own line state, its line ended at the close
  EXPECT_EQ(con->out, "printed\r\nscreen more\r\n");  // the read ends the open line
}

// ---- the system's files: directions, pipes, long lines

TEST_F(Files, TextLineLongerThanTheLimitEndsTheRun) {
  if (!testsupport::file_exists("/dev/zero")) GTEST_SKIP();
  ASSERT_NO_THROW(open_file(8, "/dev/zero", form::text, status::existing));
  std::string line;
  try {
    detail::text_source(8).get_record(line);
    ADD_FAILURE() << "no failure";
  } catch (const run_abort& a) {
    EXPECT_EQ(a.message(), "Line longer than 16777216 bytes in /dev/zero");
  }
  EXPECT_LE(line.capacity(), std::size_t{32} << 20);  // the line was never held beyond the limit
}

TEST_F(Files, NextRecordLengthLeavesTheConnectionInPlace) {
  const std::string a = pattern(4), b = pattern(300, 1), c = pattern(5, 2);
  for (std::size_t buffer : {std::size_t{16}, std::size_t{65536}}) {  // by seeking back, and in the buffer
    SCOPED_TRACE(buffer);
    detail::set_connection_buffer_size(buffer);
    write_file(path("n.bin"), marked({a, b, c}));
    ASSERT_NO_THROW(open_file(8, path("n.bin"), form::unformatted, status::existing));
    EXPECT_EQ(next_record_length(8, 1000), std::nullopt);  // the file mark is not read yet
    std::string got(4, 0);
    ASSERT_EQ(read_into(8, got), 0);
    EXPECT_EQ(next_record_length(8, 1000), 300u);
    const auto part = next_record_length(8, 100);
    ASSERT_TRUE(part.has_value());
    EXPECT_GE(*part, 100u);
    EXPECT_LT(*part, 300u);
    got.assign(300, 0);
    ASSERT_EQ(read_into(8, got), 0);
    EXPECT_EQ(got, b);
    EXPECT_EQ(next_record_length(8, 10), 5u);
    got.assign(5, 0);
    ASSERT_EQ(read_into(8, got), 0);
    EXPECT_EQ(got, c);
    EXPECT_EQ(next_record_length(8, 10), 0u);  // the end mark: no record
    close_file(8);
  }
}

#ifndef _WIN32
// How the run holds a file: the directions that its descriptors open on `file` allow, as an
// access mode (the one that holds the file's lock may be another than the one that transfers);
// -1 for none.
int access_mode_of(const std::string& file) {
  bool reads = false, writes = false, any = false;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec) != std::filesystem::path(file)) continue;
    const std::string info = read_file("/proc/self/fdinfo/" + entry.path().filename().string());
    const std::size_t at = info.find("flags:");
    if (at == std::string::npos) return -1;
    const int mode = static_cast<int>(std::stoul(info.substr(at + 6), nullptr, 8)) & O_ACCMODE;
    any = true;
    reads = reads || mode != O_WRONLY;
    writes = writes || mode != O_RDONLY;
  }
  if (!any) return -1;
  return reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
}

TEST_F(Files, FilesAreHeldOpenForTheDirectionsUsedOnly) {
  if (!testsupport::file_exists("/proc/self/fdinfo")) GTEST_SKIP();
  write_file(path("in.bin"), marked({"abcd"}));
  ASSERT_NO_THROW(open_file(8, path("in.bin"), form::unformatted, status::existing_or_new));
  std::string got(4, 0);
  ASSERT_EQ(read_into(8, got), 0);
  EXPECT_EQ(access_mode_of(path("in.bin")), O_RDONLY);  // an input is never open for writing
  ASSERT_NO_THROW(write_unformatted(8, {piece{got.data(), 4}}));
  EXPECT_EQ(access_mode_of(path("in.bin")), O_RDWR);  // written after reads: the same file, both ways
  close_file(8);
  EXPECT_EQ(read_file(path("in.bin")), marked({"abcd", "abcd"}));

  ASSERT_NO_THROW(open_file(9, path("new.bin"), form::unformatted, status::existing_or_new));
  ASSERT_NO_THROW(write_unformatted(9, {piece{got.data(), 4}}));
  EXPECT_EQ(access_mode_of(path("new.bin")), O_WRONLY);  // an output is not held for reading
  ASSERT_NO_THROW(rewind_file(9));
  ASSERT_EQ(read_into(9, got), 0);  // reading it back gains read access
  EXPECT_EQ(got, "abcd");
}

// A file opened as it is (status existing) is locked for reading; its first write asks for the
// exclusive lock before it cuts a byte, and is refused (6421, with the reason) while another
// holder reads it. The lock goes with the close.
TEST_F(Files, AFileReadThenWrittenIsLockedForWritingAtItsFirstWrite) {
  write_file(path("in.bin"), marked({"abcd"}));
  const int other = ::open(path("in.bin").c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  ASSERT_NO_THROW(open_file(8, path("in.bin"), form::unformatted, status::existing));
  ASSERT_EQ(detail::try_lock(other, detail::lock_mode::shared), detail::lock_outcome::held);
  std::string got(4, 0);
  ASSERT_EQ(read_into(8, got), 0);
  const run_error e = testsupport::error_of([&] { write_unformatted(8, {piece{got.data(), 4}}); });
  EXPECT_EQ(e.number(), err::write_denied);
  EXPECT_EQ(place_text(e.where()).rfind("why: another program is reading the file", 0), 0u) << place_text(e.where());
  close_file(8);
  EXPECT_EQ(read_file(path("in.bin")), marked({"abcd"}));
  EXPECT_EQ(detail::try_lock(other, detail::lock_mode::exclusive), detail::lock_outcome::held);
  ::close(other);
}

TEST_F(Files, WriteAccessIsGainedOnTheFileOpenedWhateverTheDirectoryIsNow) {
  write_file(path("rel.bin"), marked({"abcd"}));
  std::filesystem::create_directory(path("elsewhere"));
  write_file(path("elsewhere/rel.bin"), marked({"wxyz"}));
  working_directory in_dir(dir.path());
  ASSERT_NO_THROW(open_file(8, "rel.bin", form::unformatted, status::existing));
  in_dir.move_to(dir.path() / "elsewhere");
  std::string got(4, 0);
  const int read = read_into(8, got);
  const int wrote = write_unformatted(8, {piece{got.data(), 4}}, no_total, takes::end_and_error);
  const int closed = close_file(8, takes::error);
  EXPECT_EQ(read, 0);
  EXPECT_EQ(wrote, 0);
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(read_file(path("rel.bin")), marked({"abcd", "abcd"}));
  EXPECT_EQ(read_file(path("elsewhere/rel.bin")), marked({"wxyz"}));  // the other file of that name
}

// A FIFO that a thread fills with `bytes`, as another program would.
class fifo_writer {
 public:
  fifo_writer(const std::string& name, std::string bytes) {
    EXPECT_EQ(mkfifo(name.c_str(), 0600), 0);
    thread_ = std::thread([name, bytes] {
      const int fd = ::open(name.c_str(), O_WRONLY);  // waits for the reader
      if (fd < 0) return;
      for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
  }
  ~fifo_writer() { thread_.join(); }
  fifo_writer(const fifo_writer&) = delete;
  fifo_writer& operator=(const fifo_writer&) = delete;

 private:
  std::thread thread_;
};

TEST_F(Files, PipeRewindsWhileItsStartIsInTheBuffer) {
  const std::string file = marked({pattern(40), pattern(40, 1), pattern(40, 2)});
  {
    fifo_writer w(path("a.fifo"), file);
    ASSERT_NO_THROW(open_file(8, path("a.fifo"), form::unformatted, status::existing));
    std::string got(40, 0);
    ASSERT_EQ(read_into(8, got), 0);
    ASSERT_EQ(rewind_file(8, takes::error), 0);  // the probe of postconv: the start is still here
    ASSERT_EQ(read_into(8, got), 0);
    EXPECT_EQ(got, pattern(40));
    ASSERT_EQ(read_into(8, got), 0);
    ASSERT_EQ(read_into(8, got), 0);
    EXPECT_EQ(got, pattern(40, 2));
    EXPECT_EQ(read_into(8, got), -1);  // the writer closed its end: the natural end
    close_file(8);
  }
  detail::set_connection_buffer_size(16);
  fifo_writer w(path("b.fifo"), file);
  ASSERT_NO_THROW(open_file(8, path("b.fifo"), form::unformatted, status::existing));
  std::string got(40, 0);
  ASSERT_EQ(read_into(8, got), 0);
  EXPECT_EQ(rewind_file(8, takes::error), err::read_refused);  // its start is gone
  close_file(8);
}
#endif

}  // namespace
