// Record framing over plain memory streams, outside any run: the bytes written for records of
// every length class, records read back through buffers of every small size and sources that
// give a few bytes at a time, and every framing failure as a value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "recio/framing.h"
#include "testing/records.h"

namespace {

using namespace recio;
using framing::read_status;

// Checks the framing reader and writer against in-memory bytes, with expected layouts built by a
// separate helper so that a mistake shared by both directions cannot cancel out. A file is 0x4B,
// then records cut into segments of up to 128 bytes, then 0x82; each segment lies between two
// equal bytes that give its length, or 0x81 when the record goes on. Test bytes go through a
// writer into memory_sink, or from memory_source through a reader. Buffer size and source step are
// varied separately, because the result must depend on neither.
std::string pattern(std::size_t n, int seed = 0) {
  std::string s(n, '\0');
  // Since 253 is 11 * 23, the bytes repeat every 23 positions. 128 is not a multiple of 23, so a
  // dropped or repeated segment shifts the cycle and shows up in a comparison.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 11 + static_cast<std::size_t>(seed)) % 253);
  return s;
}

using suitetest::framed_record;  // the reference layout

// A source that gives at most `step` bytes per read, so that every segment edge meets a refill.
class memory_source final : public framing::byte_source {
 public:
  memory_source(std::string bytes, std::size_t step) : bytes_(std::move(bytes)), step_(step) {}
  std::size_t read(unsigned char* p, std::size_t n) override {
    // The remaining count is part of the minimum, so at_ never passes the end and the subtraction
    // cannot wrap. Once the bytes are used up this returns 0, which is how the source reports its
    // end; a step of 0 would look the same.
    n = std::min({n, step_, bytes_.size() - at_});
    std::memcpy(p, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t step_;
  std::size_t at_ = 0;
};

class memory_sink final : public framing::byte_sink {
 public:
  void write(const unsigned char* p, std::size_t n) override { bytes.append(reinterpret_cast<const char*>(p), n); }
  std::string bytes;
};

// Builds a complete file in memory: file mark, one record per string, end mark, in that order.
std::string write_file(const std::vector<std::string>& records, std::size_t buffer) {
  memory_sink sink;
  framing::writer w(sink, buffer);
  framing::write_file_mark(w);
  for (const std::string& r : records) {
    // A piece is also what reads store into, so it points at a writable copy and not at the const
    // string.
    std::string copy = r;
    const piece p{copy.data(), copy.size()};
    framing::write_record(w, {&p, 1}, copy.size());
  }
  framing::write_end_mark(w);
  // Must come before sink.bytes is taken: with a large buffer the bytes may still be waiting in
  // the writer.
  w.finish();
  return sink.bytes;
}

// Clustered around one and two full segments, where the segment count changes; 4004 is 31 * 128 +
// 36, so 32 segments.
const std::size_t lengths[] = {0, 1, 40, 127, 128, 129, 255, 256, 257, 1000, 4004};
// A full segment takes 130 bytes with its two length bytes, so 129, 130 and 131 lie just around
// it. The smallest sizes put a buffer edge inside every part of a segment, and 65536 holds the
// whole test file.
const std::size_t buffers[] = {1, 2, 3, 7, 129, 130, 131, 1024, 65536};

TEST(Framing, FramedSizeCountsTwoBytesPerSegment) {
  // An empty record still takes one segment, hence 2 bytes. 128 fits in one segment with no empty
  // one after it (130), while 129 needs two: 129 + 2 * 2 = 133.
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 2},     {1, 3},     {128, 130}, {129, 133},
                                                       {256, 260}, {257, 263}, {4004, 4068}};
  for (const auto& [n, size] : cases) {
    EXPECT_EQ(framing::framed_size(n), size) << n;
    EXPECT_EQ(framed_record(pattern(n)).size(), size) << n;
  }
}

TEST(Framing, WrittenBytesAreTheLayoutAtEveryBufferSize) {
  std::vector<std::string> records;
  std::string expect = "\x4B";
  for (std::size_t n : lengths) {
    records.push_back(pattern(n, static_cast<int>(n)));
    expect += framed_record(records.back());
  }
  expect += '\x82';
  for (std::size_t buffer : buffers) EXPECT_EQ(write_file(records, buffer), expect) << "buffer " << buffer;
}

TEST(Framing, RecordsReadBackThroughEverySourceStepAndBuffer) {
  std::vector<std::string> records;
  // The seed differs for each length, so a record returned in another's place would not match even
  // where the two overlap.
  for (std::size_t n : lengths) records.push_back(pattern(n, static_cast<int>(n) + 1));
  const std::string file = write_file(records, 65536);
  for (std::size_t buffer : buffers) {
    for (std::size_t step : {std::size_t{1}, std::size_t{5}, std::size_t{65536}}) {
      SCOPED_TRACE("buffer " + std::to_string(buffer) + " step " + std::to_string(step));
      memory_source src(file, step);
      framing::reader r(src, buffer);
      ASSERT_EQ(framing::read_file_mark(r), read_status::ok);
      for (std::size_t i = 0; i < records.size(); ++i) {
        // Odd records into three pieces of their own, even ones whole into a growing buffer.
        if (i % 2 == 1) {
          const std::string& want = records[i];
          // The first two pieces take a third each and the last takes the remainder: 127 gives 42,
          // 42 and 43. A length of 1 gives 0, 0 and 1, which also covers empty pieces ahead of the
          // data.
          std::string a(want.size() / 3, '?'), b(want.size() / 3, '?'), c(want.size() - 2 * (want.size() / 3), '?');
          const piece ps[] = {{a.data(), a.size()}, {b.data(), b.size()}, {c.data(), c.size()}};
          const framing::read_result got = framing::read_record(r, ps);
          ASSERT_EQ(got.what, read_status::ok);
          EXPECT_EQ(got.length, want.size());
          EXPECT_EQ(a + b + c, want);
        } else {
          std::vector<unsigned char> whole;
          const framing::read_result got = framing::read_record(r, whole);
          ASSERT_EQ(got.what, read_status::ok);
          EXPECT_EQ(got.length, records[i].size());
          EXPECT_EQ(std::string(whole.begin(), whole.end()), records[i]);
        }
      }
      std::vector<unsigned char> whole;
      EXPECT_EQ(framing::read_record(r, whole).what, read_status::end);
    }
  }
}

TEST(Framing, ListShorterOrLongerThanTheRecord) {
  const std::string record = pattern(300);
  // The 300-byte record spans three segments (128, 128, 44), so a 12-byte list ends inside the
  // first and the reader has to skip through the other two to reach the next record.
  memory_source src("\x4B" + framed_record(record) + framed_record(pattern(8)), 64);
  framing::reader r(src, 1024);
  ASSERT_EQ(framing::read_file_mark(r), read_status::ok);
  char head[12];
  const piece p{head, sizeof head};
  const framing::read_result got = framing::read_record(r, {&p, 1});
  EXPECT_EQ(got.what, read_status::ok);
  EXPECT_EQ(got.length, 300u);  // the rest was skipped, and counted
  EXPECT_EQ(std::string(head, 12), record.substr(0, 12));
  char big[12];
  const piece q{big, sizeof big};
  const framing::read_result shorter = framing::read_record(r, {&q, 1});
  // A list longer than the record is reported, yet the bytes that exist are delivered and length
  // gives the record's own size. The record is used up, so the next read starts behind it.
  EXPECT_EQ(shorter.what, read_status::short_record);
  EXPECT_EQ(shorter.length, 8u);
  EXPECT_EQ(std::string(big, 8), pattern(8));
  EXPECT_EQ(framing::read_record(r, {&q, 1}).what, read_status::end);  // no end mark: the physical end
}

TEST(Framing, FailuresAreValues) {
  // 0x81 on both sides promises another segment, so whatever ends the file after it, even an end
  // mark, is truncation and not a normal end.
  const std::string full = '\x81' + pattern(128) + '\x81';
  struct failure_case {
    const char* what;
    // Cases that continue with "abc" join two literals, because a, b and c are hex digits and
    // would otherwise be taken into the \x escape.
    std::string bytes;  // after the file mark
    read_status status;
  } cases[] = {
      {"empty", "", read_status::end},
      {"end mark", "\x82", read_status::end},
      {"ends inside data", std::string("\x05") + "abc", read_status::truncated},
      {"ends before the trailing byte", std::string("\x03") + "abc", read_status::truncated},
      {"ends after a full segment", full, read_status::truncated},
      {"end mark after a full segment", full + '\x82', read_status::truncated},
      {"length byte above the end mark", "\x83", read_status::bad_length},
      {"trailing byte differs", std::string("\x03") + "abc\x04", read_status::bad_trail},
      {"full segment with a short trail", '\x81' + pattern(128) + '\x80', read_status::bad_trail},
  };
  for (const failure_case& c : cases) {
    // Step 1 makes each byte a separate read from the source; step 4096 delivers the whole input
    // at once.
    for (std::size_t step : {std::size_t{1}, std::size_t{4096}}) {
      SCOPED_TRACE(std::string(c.what) + " step " + std::to_string(step));
      memory_source src("\x4B" + c.bytes, step);
      framing::reader r(src, 1024);
      ASSERT_EQ(framing::read_file_mark(r), read_status::ok);
      char buf[4];
      // A zero-length piece asks for no data, so the record is only skipped, and the framing must
      // still be checked to its end.
      const piece p{buf, 0};
      EXPECT_EQ(framing::read_record(r, {&p, 1}).what, c.status);
      // The first reader has consumed its source, so the vector overload gets a fresh one and must
      // report the same status.
      memory_source again("\x4B" + c.bytes, step);
      framing::reader r2(again, 1024);
      ASSERT_EQ(framing::read_file_mark(r2), read_status::ok);
      std::vector<unsigned char> whole;
      EXPECT_EQ(framing::read_record(r2, whole).what, c.status);
    }
  }
}

TEST(Framing, FileMark) {
  // Only the first byte decides: an empty source is an end, not a bad mark, and the 0x82 behind
  // 'K' (0x4B) is not looked at.
  for (const auto& [bytes, status] : {std::pair<std::string, read_status>{"", read_status::end},
                                      {"\x4B", read_status::ok},
                                      {"K\x82", read_status::ok},
                                      {"\x82", read_status::bad_mark},
                                      {std::string(1, '\0'), read_status::bad_mark}}) {
    memory_source src(bytes, 1);
    framing::reader r(src, 16);
    EXPECT_EQ(framing::read_file_mark(r), status) << bytes.size();
  }
}

// Numbers of typed pieces lie little-endian in the file on any host, and raw bytes as they are.
TEST(Framing, TypedPiecesHoldLittleEndianNumbersOnEveryHost) {
  // The integers have distinct bytes, so any wrong order is visible. 1.0f is 0x3F800000 and is
  // stored as 00 00 80 3F.
  const std::int32_t i = 0x01020304;
  const float f = 1.0f;
  const double d = -2.0;
  const std::int64_t big = 0x0102030405060708;
  const std::uint32_t pair[2] = {0xA1B2C3D4u, 5u};
  const char name[3] = {'a', 'b', 'c'};
  const const_piece list[] = {piece_of(i), piece_of(f), piece_of(d), piece_of(big), numbers_of(pair, 2), piece_of(name)};
  // Explicit lengths keep the zero bytes, at which a plain literal would end.
  const std::string record = std::string("\x04\x03\x02\x01", 4) + std::string("\x00\x00\x80\x3F", 4) +
                             std::string("\0\0\0\0\0\0\0\xC0", 8) + "\x08\x07\x06\x05\x04\x03\x02\x01" +
                             "\xD4\xC3\xB2\xA1" + std::string("\x05\0\0\0", 4) + "abc";
  ASSERT_EQ(record.size(), 35u);
  const std::string file = "\x4B" + framed_record(record) + "\x82";
  for (std::size_t buffer : {std::size_t{1}, std::size_t{65536}}) {  // through refills and in place
    SCOPED_TRACE("buffer " + std::to_string(buffer));
    memory_sink sink;
    framing::writer w(sink, buffer);
    framing::write_file_mark(w);
    // Falling back to write_record is right only if a refused short write leaves nothing in the
    // writer; the comparison with the expected file would show leftovers.
    if (buffer == 1 || !framing::write_short_record<const_piece>(w, list, record.size()))
      framing::write_record(w, list, record.size());
    framing::write_end_mark(w);
    w.finish();
    EXPECT_EQ(sink.bytes, file);

    // The step equals the buffer size, so the large case can deliver all 39 bytes in one read, as
    // the in-place read needs.
    memory_source src(file, buffer);
    framing::reader r(src, buffer);
    ASSERT_EQ(framing::read_file_mark(r), read_status::ok);
    std::int32_t i2 = 0;
    float f2 = 0;
    double d2 = 0;
    std::int64_t big2 = 0;
    std::uint32_t pair2[2] = {};
    char name2[3] = {};
    const piece back[] = {piece_of(i2), piece_of(f2), piece_of(d2), piece_of(big2), numbers_of(pair2, 2), piece_of(name2)};
    if (buffer == 1) {
      ASSERT_EQ(framing::read_record(r, back).what, read_status::ok);
    } else {
      ASSERT_TRUE(framing::read_short_record(r, back));
    }
    EXPECT_EQ(i2, i);
    EXPECT_EQ(f2, f);
    EXPECT_EQ(d2, d);
    EXPECT_EQ(big2, big);
    EXPECT_EQ(pair2[0], pair[0]);
    EXPECT_EQ(pair2[1], pair[1]);
    EXPECT_EQ(std::string(name2, 3), "abc");
  }
}

TEST(Framing, LayoutOfAVariable) {
  struct header {
    char title[4];
    std::int32_t n;
  };
  float values[6];
  header h{};
  char text[8];
  std::int16_t shorts[2];
  EXPECT_EQ(piece_of(values).as, layout::le32);
  EXPECT_EQ(piece_of(values).len, 24u);
  EXPECT_EQ(piece_of(h).as, layout::bytes);  // a structure is its bytes as they lie
  EXPECT_EQ(piece_of(text).as, layout::bytes);
  // 16-bit numbers are not given a little-endian layout here; they are carried as the host holds
  // them.
  EXPECT_EQ(piece_of(shorts).as, layout::bytes);
}

TEST(Framing, StreamsOnSeveralThreadsAtOnce) {
  // Nothing is shared between streams: each thread writes and reads its own file.
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < results.size(); ++t) {
    // t is captured by value because the loop changes it. results is never resized while threads
    // run, and each thread assigns only its own element, so no lock is needed.
    threads.emplace_back([t, &results] {
      std::vector<std::string> records;
      for (int i = 0; i < 200; ++i) records.push_back(pattern(static_cast<std::size_t>(i) * 7 + t, i));
      // Buffers of 131 and 130 and a step of 97 keep the edges of writing, reading and refilling
      // from lining up.
      const std::string file = write_file(records, 131);
      memory_source src(file, 97);
      framing::reader r(src, 130);
      std::string out = framing::read_file_mark(r) == read_status::ok ? "" : "no mark";
      // Reused for all records, so each read must replace the previous content, also when the new
      // record is shorter.
      std::vector<unsigned char> whole;
      for (const std::string& want : records)
        if (framing::read_record(r, whole).what != read_status::ok || std::string(whole.begin(), whole.end()) != want)
          out += "wrong record;";
      results[t] = out;
    });
  }
  for (auto& th : threads) th.join();
  for (const std::string& r : results) EXPECT_EQ(r, "");
}

TEST(Framing, OneWayStreamsRefuseTheOtherDirection) {
  memory_sink sink;
  framing::writer w(sink, 8);
  // Using a stream in the wrong direction is a programming error and throws, unlike damaged input,
  // which comes back as a read_status.
  EXPECT_THROW(w.refill(), std::logic_error);
  memory_source src("", 1);
  framing::reader r(src, 8);
  EXPECT_THROW(r.flush(), std::logic_error);
}

}  // namespace
