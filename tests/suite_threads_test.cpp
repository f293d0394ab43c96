// Conversions in blocks on several threads give what one thread gives: every program runs over
// generated inputs with 1, 2 and 4 threads and tiny blocks (RECIO_BLOCK_SIZE), and the output
// file, the console, the error report and the exit status are compared byte for byte. A bad
// record is put at every place of the first blocks (a block's first, middle and last record),
// text lines mix LF and CR LF and cross block edges, and long records have segments on both
// sides of a block edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "record_bytes.h"
#include "recio/blocks.h"
#include "recio/files.h"
#include "recio/items.h"
#include "recio/parallel.h"
#include "recio/run.h"
#include "recio/system_file.h"
#include "support.h"

namespace {

using recordbytes::f32;
using recordbytes::record;
using recordbytes::reals;
using testsupport::program_path;
using testsupport::read_file;
using testsupport::run_process;
using testsupport::run_result;
using testsupport::scratch_dir;
using testsupport::write_file;

void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

// A reproducible stream of numbers in [0, 1).
struct numbers {
  std::uint32_t state = 2027;
  float next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
  }
};

// One run of a program: its input file, its keyboard, mapconv's command file.
struct job {
  const char* program;
  std::string input;
  std::string keys;
  std::string command_file;
};

struct result {
  run_result r;
  std::string output;
};

result run_job(const job& j, unsigned threads, std::size_t block) {
  scratch_dir dir;
  write_file(dir / "in.dat", j.input);
  // An output file that was there before: cut off at the first record, kept when none comes.
  write_file(dir / "out.dat", "old bytes\r\n");
  if (!j.command_file.empty()) write_file(dir / "run.cmd", j.command_file);
  set_env("RECIO_THREADS", std::to_string(threads));
  set_env("RECIO_BLOCK_SIZE", std::to_string(block));
  result res{run_process(program_path(j.program), j.keys, {}, dir.path().string()), read_file(dir / "out.dat")};
  EXPECT_EQ(read_file(dir / "in.dat"), j.input);
  return res;
}

// The job with 2 and 4 threads in blocks of `block` bytes gives what it gives with one thread.
void expect_as_one_thread(const job& j, std::size_t block, int status = 0) {
  const result one = run_job(j, 1, block);
  ASSERT_EQ(one.r.status, status) << j.program << "\n" << j.command_file << one.r.out << one.r.err;
  for (unsigned threads : {2u, 4u}) {
    SCOPED_TRACE(std::to_string(threads).append(" threads, blocks of ").append(std::to_string(block)));
    const result many = run_job(j, threads, block);
    EXPECT_EQ(many.r.status, one.r.status);
    EXPECT_EQ(many.r.out, one.r.out);
    EXPECT_EQ(many.r.err, one.r.err);
    EXPECT_EQ(many.output.size(), one.output.size());
    EXPECT_TRUE(many.output == one.output);
  }
}

// --- inputs

// Point records: mostly 12 bytes, every 7th 16 (the rest skipped), every 11th 300 bytes (three
// segments). `bad` (when within the file) is a record of 8 bytes, which no point read takes.
std::string points(int n, int bad = -1) {
  numbers g;
  std::string s(1, '\x4B');
  for (int i = 0; i < n; ++i) {
    std::string data = reals({g.next() * 120000.0f - 10000.0f, g.next() * 900.0f, g.next() * 2.0f - 1.0f});
    if (i % 7 == 3) data += reals({1.5f});
    if (i % 11 == 5) data += std::string(288, 'p');
    if (i == bad) data.resize(8);
    s += record(data);
  }
  return s + '\x82';
}

// Post records of a name and `k` reals (2 + k words; k = 40 gives 168 bytes, two segments);
// `bad` is a record with one real too few.
std::string posts(int n, int k, int bad = -1) {
  numbers g;
  std::string s(1, '\x4B');
  for (int i = 0; i < n; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "ST%06d", i);
    std::string data(name, 8);
    // The first two reals are a longitude and a latitude, as mapconv reads them.
    for (int v = 0; v < k; ++v) data += f32(v < 2 ? g.next() * 89.0f : g.next() * 30000.0f - 15000.0f);
    if (i == bad) data.resize(data.size() - 4);
    s += record(data);
  }
  return s + '\x82';
}

// Text stations "(2f10.4,f10.2)": longitude, latitude, z. Lines end in LF or CR LF in turn of
// three, the last one without a line end. `bad` holds a letter in its latitude field; `pole`
// lies at 90 degrees south; `dropped` every station beyond 90 degrees.
std::string text_stations(int n, int bad = -1, int pole = -1, bool dropped = false) {
  numbers g;
  std::string s;
  for (int i = 0; i < n; ++i) {
    char line[64];
    float lat = 25.0f + 20.0f * g.next();
    if (dropped || i % 13 == 6) lat = 95.0f;
    if (i == pole) lat = -90.0f;
    std::snprintf(line, sizeof line, "%10.4f%10.4f%10.2f", 70.0 + 30.0 * g.next(), lat, 1000.0 * g.next());
    s += line;
    if (i == bad) s.replace(s.size() - 15, 3, "4x5");
    if (i + 1 < n) s += i % 3 == 1 ? "\r\n" : "\n";
  }
  return s;
}

// Kind 5 stations over two lines each: name, latitude degrees and minutes / longitude degrees
// and minutes, one value. `bad` holds a letter in its second line.
std::string two_line_stations(int n, int bad = -1) {
  numbers g;
  std::string s;
  for (int i = 0; i < n; ++i) {
    char line[96];
    // Longitudes of 72 to 78 degrees: most inside the zone about 75, some outside it (dropped).
    std::snprintf(line, sizeof line, "K5%06d%6.1f%6.1f\r\n%6.1f%6.1f%8.2f\n", i, 30.0 + 15.0 * g.next(),
                  59.0 * g.next(), 72.0 + 6.0 * g.next(), 59.0 * g.next(), 900.0 * g.next());
    s += line;
    if (i == bad) s[s.size() - 5] = 'q';
  }
  return s;
}

// A command file of one setting per line (a line is read to its 80th column).
std::string mapconv_commands(const std::string& settings) {
  std::string s = "&kolvat\n ifile='in.dat'\n ofile='out.dat'\n";
  for (std::size_t at = 0; at < settings.size();) {
    std::size_t blank = settings.find(' ', at);
    if (blank == std::string::npos) blank = settings.size();
    s.append(" ").append(settings, at, blank - at).append("\n");
    at = blank + 1;
  }
  return s.append("&end\n");
}

job xyzconv_job(std::string input) { return {"xyzconv", std::move(input), "in.dat\nout.dat\n", {}}; }
job postconv_job(std::string input) { return {"postconv", std::move(input), "in.dat\nout.dat\n", {}}; }
job mapconv_job(std::string input, const std::string& settings) {
  return {"mapconv", std::move(input), "run.cmd\n", mapconv_commands(settings)};
}

constexpr const char* text_to_text = "irec=3 jrec=3 ifmt='(2f10.4,f10.2)' ofmt='(3f12.3)' iproj=1";
constexpr const char* text_to_points = "irec=3 jrec=1 ifmt='(2f10.4,f10.2)' iproj=3";
constexpr const char* posts_to_posts = "irec=2 jrec=2 iproj=1";
constexpr const char* two_lines_to_text =
    "irec=5 jrec=4 ianom=1 ifmt='(a8,2f6.1/2f6.1,f8.2)' ofmt='(a8,3f12.2)' iproj=2 cm=75";

// --- whole runs

TEST(ThreadsAsOneThread, WholeFilesOfEveryProgram) {
  for (std::size_t block : {64u, 1000u}) {
    expect_as_one_thread(xyzconv_job(points(400)), block);
    expect_as_one_thread(postconv_job(posts(150, 8)), block);
    expect_as_one_thread(postconv_job(posts(60, 40)), block);  // records longer than a block
    expect_as_one_thread(mapconv_job(text_stations(300), text_to_text), block);
    expect_as_one_thread(mapconv_job(text_stations(300), text_to_points), block);
    expect_as_one_thread(mapconv_job(posts(200, 8), posts_to_posts), block);
    expect_as_one_thread(mapconv_job(two_line_stations(120), two_lines_to_text), block);
  }
}

// Blocks of every size around two lines: a block's loaded bytes end at every place of a line,
// between a CR and its LF too.
TEST(ThreadsAsOneThread, TextBlocksEndingAtEveryPlaceOfALine) {
  const job one_line = mapconv_job(text_stations(120), text_to_text);
  const job two_lines = mapconv_job(two_line_stations(60), two_lines_to_text);
  for (std::size_t block = 60; block < 76; ++block) {
    expect_as_one_thread(one_line, block);
    expect_as_one_thread(two_lines, block);
  }
}

TEST(ThreadsAsOneThread, FilesThatEndEarlyOrAreDamaged) {
  // Records of 12 bytes each: record i starts at 1 + 14 i.
  std::vector<std::string> twelve;
  for (int i = 0; i < 300; ++i) twelve.push_back(reals({static_cast<float>(i), 2.5f, -0.5f}));
  const std::string plain = recordbytes::record_file(twelve);
  std::string no_end_mark = plain.substr(0, plain.size() - 1);
  std::string cut_off = plain.substr(0, 1 + 14 * 150 + 9);  // the file ends inside a segment
  std::string bad_trail = plain;
  bad_trail[1 + 14 * 40 + 13] = 13;  // a trailing length byte that differs from its leading one
  std::string bad_lead = plain;
  bad_lead[1 + 14 * 20] = static_cast<char>(200);
  std::string after_end_mark = plain;
  after_end_mark.insert(1 + 14 * 100, 1, '\x82');
  expect_as_one_thread(xyzconv_job(no_end_mark), 64);
  expect_as_one_thread(xyzconv_job(cut_off), 64);
  expect_as_one_thread(xyzconv_job(after_end_mark), 64);
  expect_as_one_thread(xyzconv_job(bad_trail), 64, 1);
  expect_as_one_thread(xyzconv_job(bad_lead), 64, 1);
  // No station passes: the output file keeps its old bytes.
  expect_as_one_thread(mapconv_job(text_stations(300, -1, -1, true), text_to_text), 64);
  // A text file whose last line ends in a lone CR, and one with CR line ends alone.
  std::string cr_end = text_stations(300) + "\r";
  std::string cr_only = text_stations(300);
  std::replace(cr_only.begin(), cr_only.end(), '\n', '\r');
  expect_as_one_thread(mapconv_job(cr_end, text_to_text), 64);
  expect_as_one_thread(mapconv_job(cr_only, text_to_text), 64);
}

// A failing record at every place of the first blocks: those before it are written, nothing
// after it, and the report names the same record and station.
TEST(ThreadsAsOneThread, AFailingRecordAtEveryPlaceOfABlock) {
  for (int at = 0; at < 16; ++at) {
    SCOPED_TRACE(std::string("failing record ").append(std::to_string(at)));
    expect_as_one_thread(xyzconv_job(points(200, at)), 64, 1);
    // A shorter first record sets a shorter line for the whole file.
    expect_as_one_thread(postconv_job(posts(100, 8, at)), 160, at == 0 ? 0 : 1);
    expect_as_one_thread(mapconv_job(text_stations(200, at), text_to_text), 100, 1);
    expect_as_one_thread(mapconv_job(text_stations(200, -1, at), text_to_points), 100, 1);
    expect_as_one_thread(mapconv_job(posts(100, 8, at), posts_to_posts), 160, 1);
    expect_as_one_thread(mapconv_job(two_line_stations(100, at), two_lines_to_text), 100, 1);
  }
}

// --- the machinery itself, in this process

// Records of one 32-bit integer each, 1 to n, converted in blocks into the same records with
// each value doubled; tagged 1 when divisible by 5, 2 from `late` on, else 0.
TEST(Blocks, ConvertOnSeveralThreadsAndCountInOrder) {
  if (recio::parallel::usable_cores() < 2) GTEST_SKIP() << "one usable core: nothing runs in blocks";
  constexpr std::int32_t n = 5000;
  constexpr std::int32_t late = 3217;
  std::vector<std::string> records;
  for (std::int32_t v = 1; v <= n; ++v) records.push_back(recordbytes::i32(v));
  scratch_dir dir;
  write_file(dir / "in.dat", recordbytes::record_file(records));
  set_env("RECIO_THREADS", "4");
  set_env("RECIO_BLOCK_SIZE", "256");
  recio::reset_run();
  recio::open_file(8, dir / "in.dat", recio::form::unformatted, recio::status::existing);
  recio::open_file(9, dir / "out.dat", recio::form::unformatted, recio::status::existing_or_new);
  const recio::blocks::files f{8, 9, recio::blocks::record_form::framed, 1};
  ASSERT_TRUE(recio::blocks::splits(f));

  struct state {
    std::int32_t v = 0;
    std::thread::id* seen = nullptr;
  };
  std::vector<std::thread::id> seen(n + 1);
  state start;
  start.seen = seen.data();
  const recio::blocks::tally t = recio::blocks::convert_in_blocks(
      f, start, [](state& s, recio::blocks::block_input& in, recio::blocks::block_output& out,
                std::int64_t) -> recio::blocks::outcome {
        if (!in.read_unformatted({recio::piece_of(s.v)})) return recio::blocks::stop_here;
        s.seen[s.v] = std::this_thread::get_id();
        const std::int32_t twice = 2 * s.v;
        out.write_unformatted(std::span<const recio::const_piece>({recio::piece_of(twice)}), 4);
        return {false, s.v >= late ? 2u : (s.v % 5 == 0 ? 1u : 0u)};
      });
  // The one-thread loop finds the end of the file where the blocks stopped.
  std::int32_t v = 0;
  EXPECT_EQ(recio::read_unformatted(8, {recio::piece_of(v)}, recio::takes::end), -1);
  recio::close_all();

  EXPECT_EQ(t.records, n);
  EXPECT_EQ(t.count[0] + t.count[1] + t.count[2], n);
  EXPECT_EQ(t.count[1], (late - 1) / 5);
  EXPECT_EQ(t.first[1], 5);
  EXPECT_EQ(t.first[2], late);
  EXPECT_EQ(t.first[3], 0);
  // Every record was converted by a worker (which of them took which block is the scheduler's).
  EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), std::this_thread::get_id()), 0);
  EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), std::thread::id()), 0);
  std::vector<std::string> doubled;
  for (std::int32_t w = 1; w <= n; ++w) doubled.push_back(recordbytes::i32(2 * w));
  EXPECT_TRUE(read_file(dir / "out.dat") == recordbytes::record_file(doubled));
}

TEST(Blocks, SmallFilesPipesAndOneThreadStayOnOneThread) {
  scratch_dir dir;
  write_file(dir / "in.dat", points(100));
  recio::reset_run();
  recio::open_file(8, dir / "in.dat", recio::form::unformatted, recio::status::existing);
  recio::open_file(9, dir / "out.dat", recio::form::text, recio::status::existing_or_new);
  recio::open_file(10, "NUL", recio::form::text, recio::status::existing_or_new);
  const recio::blocks::files f{8, 9, recio::blocks::record_form::framed, 1};
  set_env("RECIO_THREADS", "4");
  set_env("RECIO_BLOCK_SIZE", "100000");
  EXPECT_FALSE(recio::blocks::splits(f));  // two blocks or less
  set_env("RECIO_BLOCK_SIZE", "64");
  EXPECT_EQ(recio::blocks::splits(f), recio::parallel::usable_cores() > 1);
  EXPECT_FALSE(recio::blocks::splits({8, 10, recio::blocks::record_form::framed, 1}));  // a device
  EXPECT_FALSE(recio::blocks::splits({8, 9, recio::blocks::record_form::lines, 1}));    // the other form
  set_env("RECIO_THREADS", "1");
  EXPECT_FALSE(recio::blocks::splits(f));
  recio::close_all();
}

// A block's bytes go to the output file with its whole buffer loads written straight from the
// block: the file, the buffer and the position are those that putting the bytes through the
// buffer gives, also after a write the system refuses.
TEST(Blocks, BytesPutThroughAsTheBufferPutsThem) {
  std::string bytes;
  for (int i = 0; i < 4000; ++i) bytes += static_cast<char>('a' + i % 26);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t pieces[] = {0, 1, 15, 16, 17, 31, 32, 33, 100, 7, 64, 1000, 3, 48, 129, 2};
  scratch_dir dir;
  for (std::size_t cap : {16u, 64u}) {
    SCOPED_TRACE(std::string("buffer of ").append(std::to_string(cap)));
    const std::string a = (dir / "a").append(std::to_string(cap));
    const std::string b = (dir / "b").append(std::to_string(cap));
    recio::detail::system_file by_buffer;
    recio::detail::system_file through;
    bool created = false;
    ASSERT_EQ(by_buffer.open(a, true, created, cap), 0);
    ASSERT_EQ(through.open(b, true, created, cap), 0);
    std::size_t at = 0;
    for (std::size_t n : pieces) {
      by_buffer.put_bytes(data + at, n);
      through.put_through(data + at, n);
      at += n;
      ASSERT_EQ(through.pos, by_buffer.pos);
      ASSERT_EQ(through.position(), by_buffer.position());
    }
    by_buffer.flush();
    through.flush();
    EXPECT_EQ(by_buffer.close(), 0);
    EXPECT_EQ(through.close(), 0);
    EXPECT_EQ(read_file(b), bytes.substr(0, at));
  }
  if (!suitetest::file_exists("/dev/full")) return;
  for (std::size_t before : {0u, 3u}) {
    for (std::size_t n : {10u, 13u, 16u, 29u, 40u, 100u}) {
      SCOPED_TRACE(std::string("a full disk, bytes: ").append(std::to_string(before)).append(" and ").append(
          std::to_string(n)));
      recio::detail::system_file by_buffer;
      recio::detail::system_file through;
      bool created = false;
      ASSERT_EQ(by_buffer.open("/dev/full", false, created, 16), 0);
      ASSERT_EQ(through.open("/dev/full", false, created, 16), 0);
      by_buffer.start_writing();
      through.start_writing();
      by_buffer.put_bytes(data, before);
      through.put_bytes(data, before);
      const int fails = testsupport::error_of([&] { by_buffer.put_bytes(data + before, n); }).number();
      EXPECT_EQ(testsupport::error_of([&] { through.put_through(data + before, n); }).number(), fails);
      ASSERT_EQ(through.pos, by_buffer.pos);
      EXPECT_EQ(through.position(), by_buffer.position());
      EXPECT_EQ(std::string(reinterpret_cast<char*>(through.data), through.pos),
                std::string(reinterpret_cast<char*>(by_buffer.data), by_buffer.pos));
    }
  }
}

TEST(Blocks, LinesPerStatementFollowTheFormat) {
  float a = 0, b = 0, c = 0;
  const recio::item three[] = {recio::of(a), recio::of(b), recio::of(c)};
  const struct {
    const char* text;
    std::size_t lines;
  } cases[] = {
      {"(3f10.2)", 1}, {"(f10.2/2f10.2)", 2}, {"(f10.2)", 3}, {"(2f10.2,/)", 3}, {"(i5,f10.2)", 0}, {"(f10", 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    EXPECT_EQ(recio::blocks::lines_per_statement(recio::compile_format(k.text), three), k.lines);
  }
}

}  // namespace
