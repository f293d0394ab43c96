// Record plans and the 32-bit F editor against the general path: the same bytes, values and
// failures for random formats, widths, decimals and values (ties, values near powers of ten,
// non-finite values and fields that do not fit included). Each test draws a seeded sample;
// PLAN_TEST_SCALE multiplies its size for a long run.
#include <gtest/gtest.h>

#include <atomic>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "recio/blocks.h"
#include "recio/console.h"
#include "recio/edit.h"
#include "recio/errors.h"
#include "recio/format.h"
#include "recio/input.h"
#include "recio/output.h"
#include "recio/plan.h"
#include "recio/run.h"
#include "recio/site.h"

namespace {

long scaled(long n) {
  const char* s = std::getenv("PLAN_TEST_SCALE");
  return s ? n * std::atol(s) : n;
}

// Values that reach every branch of a fixed field: random bit patterns, short decimals and
// their neighbours (ties of the rounding), values just below and above powers of ten, and
// magnitudes from far below a field's last digit to beyond its width.
class values {
 public:
  explicit values(std::uint32_t seed) : g_(seed) {}
  float next() {
    switch (pick(6)) {
      case 0: {
        float f;
        const std::uint32_t bits = static_cast<std::uint32_t>(g_());
        std::memcpy(&f, &bits, 4);
        return f;
      }
      case 1: {  // a short decimal, maybe a tie at the next digit
        const double v = static_cast<double>(pick(2000001)) / std::pow(10.0, pick(10)) + (pick(2) ? 0.5 : 0) /
                                                                                          std::pow(10.0, pick(10));
        return sign(static_cast<float>(v));
      }
      case 2: {  // next to a short decimal
        float f = static_cast<float>(static_cast<double>(pick(100000)) / std::pow(10.0, pick(8)));
        const int steps = static_cast<int>(pick(5)) - 2;
        for (int j = 0; j < steps; ++j) f = std::nextafter(f, 1e30f);
        for (int j = 0; j > steps; --j) f = std::nextafter(f, -1e30f);
        return sign(f);
      }
      case 3: {  // next to a power of ten
        float f = static_cast<float>(std::pow(10.0, static_cast<double>(pick(30)) - 12));
        return sign(pick(2) ? std::nextafter(f, 0.0f) : f);
      }
      case 4: return sign(static_cast<float>(std::ldexp(static_cast<double>(g_() % (1u << 24)), static_cast<int>(pick(80)) - 60)));
      default: return sign(static_cast<float>(std::uniform_real_distribution<double>(-1000, 1000)(g_)));
    }
  }
  std::uint32_t pick(std::uint32_t n) { return static_cast<std::uint32_t>(g_() % n); }
  std::mt19937_64& engine() { return g_; }

 private:
  std::mt19937_64 g_;
  float sign(float f) { return pick(2) ? -f : f; }
};

// The general editor's field: leading blanks and characters.
std::string general_f(float v, int w, int d) {
  recio::detail::real_spec s;
  s.form = recio::detail::real_form::f;
  s.w = w;
  s.d = d;
  std::string out;
  recio::detail::edit_real_field(out, static_cast<double>(v), true, s);
  return out;
}

// The fast editor's field; it may write only blanks in front of the field.
std::string fast_f(float v, int w, int d, bool& taken) {
  std::string buf(static_cast<std::size_t>(w) + 16, ' ');
  taken = recio::detail::edit_f32(buf.data() + 16 + w, v, w, d);
  EXPECT_EQ(buf.substr(0, 16), std::string(16, ' ')) << v << " F" << w << "." << d;
  return buf.substr(16);
}

TEST(EditF32, FieldsOfTheTableAreTheGeneralEditorsOnes) {
  struct row {
    float v;
    int w;
    int d;
    const char* text;
  };
  const row rows[] = {
      {0.125f, 5, 2, "  .13"},          // a tie rounds away from zero
      {-0.125f, 5, 2, " -.13"},
      {2.5f, 3, 0, " 3."},
      {0.4f, 3, 0, " 0."},              // no digit before the point shows as 0 only without decimals
      {-0.00003f, 10, 4, "    -.0000"}, // rounds to zero: the sign stays
      {-0.000003f, 10, 4, "     .0000"},// below the last digit's half: no sign
      {12345.6789f, 10, 4, "12345.6800"},  // 7 digits, the rest zeros
      {99999.996f, 10, 4, "99999.9900"},   // 99999.9921875: rounded at its 7th digit
      {999999.94f, 10, 4, "**********"},   // 999999.9375 needs 11 columns
      {9999999.0f, 10, 1, " 9999999.0"},
      {123456789.0f, 12, 1, " 123456800.0"},
      {-0.0f, 6, 2, "   .00"},
      {1e10f, 19, 9, "*******************"},
      {0.96f, 4, 1, " 1.0"},
  };
  for (const row& r : rows) {
    bool taken = false;
    EXPECT_EQ(fast_f(r.v, r.w, r.d, taken), r.text) << r.v << " F" << r.w << "." << r.d;
    EXPECT_TRUE(taken);
    EXPECT_EQ(general_f(r.v, r.w, r.d), r.text) << r.v << " F" << r.w << "." << r.d;
  }
  bool taken = true;
  fast_f(std::numeric_limits<float>::infinity(), 10, 2, taken);
  EXPECT_FALSE(taken) << "non-finite values are the general editor's";
  fast_f(std::nanf(""), 10, 2, taken);
  EXPECT_FALSE(taken);
  fast_f(1.0f, 21, 2, taken);
  EXPECT_FALSE(taken);
  fast_f(1.0f, 12, 10, taken);
  EXPECT_FALSE(taken);
}

TEST(EditF32, RandomFieldsMatchTheGeneralEditor) {
  values g(20261224);
  const long n = scaled(2000000);
  for (long i = 0; i < n; ++i) {
    const float v = g.next();
    const int w = static_cast<int>(g.pick(21));
    const int d = static_cast<int>(g.pick(10));
    bool taken = false;
    const std::string fast = fast_f(v, w, d, taken);
    if (!taken) {
      ASSERT_TRUE(!std::isfinite(v) || w > 19) << v << " F" << w << "." << d;
      continue;
    }
    ASSERT_EQ(fast, general_f(v, w, d)) << std::hexfloat << v << " F" << w << "." << d;
  }
}

// ---- whole statements, planned and general

// A statement's outcome: the bytes it left and its failure number (0 for none).
struct outcome {
  std::string bytes;
  int failure = 0;
  bool operator==(const outcome&) const = default;
};
std::ostream& operator<<(std::ostream& o, const outcome& x) {
  return o << "[" << x.bytes << "] failure " << x.failure;
}

template <class Statement>
outcome run_both(Statement&& st, outcome& general) {
  outcome planned;
  recio::detail::set_record_plans(true);
  try {
    st(planned.bytes);
  } catch (const recio::run_error& e) {
    planned.failure = e.number();
  }
  recio::detail::set_record_plans(false);
  try {
    st(general.bytes);
  } catch (const recio::run_error& e) {
    general.failure = e.number();
  }
  recio::detail::set_record_plans(true);
  return planned;
}

// The values of one statement, kept for its items to point at.
struct statement_values {
  std::vector<float> f;
  std::vector<double> d;
  std::vector<std::int32_t> i32;
  std::vector<std::int16_t> i16;
  std::string chars;
  std::vector<recio::item> items;
};

// A random format of descriptors, literals and X, and items that mostly fit it (sometimes of
// another kind, sometimes more values than data items).
std::string random_format(values& g, bool output, int& slots) {
  static const char* const real_kinds[] = {"F", "E", "D", "G"};
  std::string f = "(";
  const int parts = 1 + static_cast<int>(g.pick(5));
  slots = 0;
  char part[40];
  for (int j = 0; j < parts; ++j) {
    const std::uint32_t what = g.pick(output ? 9 : 8);
    const int r = 1 + static_cast<int>(g.pick(3));
    const int w = 1 + static_cast<int>(g.pick(16));
    const int d = static_cast<int>(g.pick(w + 1 > 12 ? 12 : static_cast<std::uint32_t>(w + 1)));
    if (what <= 3) {  // mostly F
      const char* kind = what <= 1 ? "F" : real_kinds[g.pick(4)];
      if (kind[0] != 'F' && g.pick(4) == 0)
        std::snprintf(part, sizeof part, "%d%s%d.%dE%u", r, kind, w, d, 1 + g.pick(3));
      else
        std::snprintf(part, sizeof part, "%d%s%d.%d", r, kind, w, d);
      slots += r;
    } else if (what == 4) {
      if (g.pick(3) == 0)
        std::snprintf(part, sizeof part, "%dI%d.%u", r, w, g.pick(4));
      else
        std::snprintf(part, sizeof part, "%dI%d", r, w);
      slots += r;
    } else if (what == 5) {
      if (g.pick(2))
        std::snprintf(part, sizeof part, "A");
      else
        std::snprintf(part, sizeof part, "A%u", 1 + g.pick(12));
      slots += 1;
    } else if (what == 6) {
      std::snprintf(part, sizeof part, "%uX", 1 + g.pick(4));
    } else if (what == 7) {
      std::snprintf(part, sizeof part, "%s", g.pick(4) == 0 ? "SP" : g.pick(2) ? "T5" : ":");
    } else {
      std::snprintf(part, sizeof part, "'ab c'");
    }
    if (j) f.push_back(',');
    f.append(part);
  }
  f.push_back(')');
  return f;
}

// Items for a format: one value per data slot in order, of the kind each descriptor serves
// (scalar or array), with a few mismatches and extra values.
void random_items(values& g, const recio::format& fmt, int slots, statement_values& s, bool output) {
  s.f.clear();
  s.d.clear();
  s.i32.clear();
  s.i16.clear();
  s.items.clear();
  s.f.reserve(64);
  s.d.reserve(64);
  s.i32.reserve(64);
  s.i16.reserve(64);
  s.chars.assign(256, ' ');
  std::size_t chars_used = 0;
  int wanted = slots + (g.pick(8) == 0 ? 1 : 0);
  std::vector<recio::fk> kinds;
  for (const recio::format_item& it : fmt.items)
    if (recio::is_data(it.kind))
      for (int r = 0; r < it.repeat; ++r) kinds.push_back(it.kind);
  for (int v = 0; v < wanted; ++v) {
    recio::fk k = v < static_cast<int>(kinds.size()) ? kinds[static_cast<std::size_t>(v)] : recio::fk::f;
    if (g.pick(20) == 0) k = static_cast<recio::fk>(static_cast<int>(recio::fk::i) + static_cast<int>(g.pick(3)));
    const std::size_t n = g.pick(3) == 0 ? 2 : 1;  // an array of two takes two slots
    if (k == recio::fk::i) {
      const bool small = g.pick(3) == 0;
      for (std::size_t j = 0; j < n; ++j) {
        const std::int32_t x = static_cast<std::int32_t>(g.engine()() >> (g.pick(4) * 8 + 32));
        if (small) s.i16.push_back(static_cast<std::int16_t>(x)); else s.i32.push_back(g.pick(5) == 0 ? 0 : x);
      }
      if (small)
        s.items.push_back(recio::array(s.i16.data() + s.i16.size() - n, n));
      else
        s.items.push_back(recio::array(s.i32.data() + s.i32.size() - n, n));
    } else if (k == recio::fk::a) {
      const std::size_t len = g.pick(9);
      for (std::size_t j = 0; j < len; ++j) s.chars[chars_used + j] = static_cast<char>('a' + g.pick(26));
      s.items.push_back(recio::chars(s.chars.data() + chars_used, len));
      chars_used += len;
    } else if (g.pick(4) == 0) {
      for (std::size_t j = 0; j < n; ++j) {
        double x = static_cast<double>(g.next()) * (g.pick(2) ? 1.0 : 1.0000001);
        if (g.pick(40) == 0) x = std::numeric_limits<double>::quiet_NaN();
        s.d.push_back(x);
      }
      s.items.push_back(recio::array(s.d.data() + s.d.size() - n, n));
    } else {
      for (std::size_t j = 0; j < n; ++j) {
        float x = g.next();
        if (g.pick(40) == 0) x = -std::numeric_limits<float>::infinity();
        s.f.push_back(x);
      }
      s.items.push_back(recio::array(s.f.data() + s.f.size() - n, n));
    }
    if (n == 2) ++v;
  }
  (void)output;
}

class console_on_buffer {
 public:
  console_on_buffer() {
    recio::reset_run();
    recio::set_console(&con_);
  }
  ~console_on_buffer() {
    recio::set_console(nullptr);
    recio::reset_run();
  }
  std::string take() {
    recio::flush_console();
    std::string s = con_.out;
    con_.out.clear();
    return s;
  }

 private:
  recio::buffer_console con_;
};

TEST(RecordPlans, RandomWritesMatchTheGeneralPath) {
  values g(17);
  const long n = scaled(60000);
  long planned_statements = 0;
  for (long i = 0; i < n; ++i) {
    int slots = 0;
    const std::string text = random_format(g, true, slots);
    const recio::format fmt = recio::compile_format(text);
    statement_values s;
    random_items(g, fmt, slots, s, true);
    const std::size_t len = 40 + g.pick(200);
    outcome general;
    const outcome planned = run_both(
        [&](std::string& bytes) {
          bytes.assign(2 * len, '#');
          recio::internal_unit v{bytes.data(), len, 2};
          recio::write_formatted(v, fmt, s.items);
        },
        general);
    ASSERT_EQ(planned, general) << text;
    outcome general_con;
    const outcome planned_con = run_both(
        [&](std::string& bytes) {
          console_on_buffer con;  // a fresh console: its line state is part of what is written
          try {
            recio::write_formatted(6, fmt, s.items);
          } catch (...) {
            bytes = con.take();
            throw;
          }
          bytes = con.take();
        },
        general_con);
    ASSERT_EQ(planned_con, general_con) << text;
    if (planned.failure == 0 && planned.bytes.substr(len) == std::string(len, '#')) ++planned_statements;
  }
  EXPECT_GT(planned_statements, n / 4) << "most statements are simple enough for a plan";
}

// A random record of characters that numeric and character fields meet.
std::string random_record(values& g) {
  static const char palette[] = "0123456789012345678901234567890123456789      ..--+,eEdDxT\t";
  std::string r;
  const std::size_t n = g.pick(60);
  for (std::size_t j = 0; j < n; ++j) r += palette[g.pick(sizeof palette - 1)];
  return r;
}

// A record of plain fixed fields "  -12.345" of the widths of a format, so that most fields
// take the quick reading.
std::string plain_record(values& g, const recio::format& fmt) {
  std::string r;
  for (const recio::format_item& it : fmt.items) {
    if (it.kind == recio::fk::tr) {
      r.append(static_cast<std::size_t>(it.w), ' ');
      continue;
    }
    if (!recio::is_data(it.kind)) continue;
    for (int k = 0; k < it.repeat; ++k) {
      const std::string digits = std::to_string(g.pick(100000000) >> g.pick(28));
      const std::size_t point = g.pick(static_cast<std::uint32_t>(digits.size() + 1));
      const bool with_point = g.pick(5) != 0;
      const bool minus = g.pick(3) == 0;
      char field[40];
      int len = std::snprintf(field, sizeof field, "%s%.*s%s%s", minus ? "-" : "", static_cast<int>(point),
                              digits.c_str(), with_point ? "." : "", digits.c_str() + point);
      const int w = it.w > 0 ? it.w : 1;
      if (len > w) len = w;
      r.append(static_cast<std::size_t>(w - len), ' ');
      r.append(field, static_cast<std::size_t>(len));
    }
  }
  return r;
}

TEST(RecordPlans, RandomReadsMatchTheGeneralPath) {
  values g(4242);
  const long n = scaled(60000);
  for (long i = 0; i < n; ++i) {
    int slots = 0;
    const std::string text = random_format(g, false, slots);
    const recio::format fmt = recio::compile_format(text);
    statement_values s;
    random_items(g, fmt, slots, s, false);
    std::string record = g.pick(2) ? plain_record(g, fmt) : random_record(g);
    outcome general;
    const outcome planned = run_both(
        [&](std::string& bytes) {
          // Every item starts from the same bytes on both paths.
          std::fill(s.f.begin(), s.f.end(), 7.0f);
          std::fill(s.d.begin(), s.d.end(), 7.0);
          std::fill(s.i32.begin(), s.i32.end(), 7);
          std::fill(s.i16.begin(), s.i16.end(), std::int16_t{7});
          std::fill(s.chars.begin(), s.chars.end(), '#');
          recio::internal_unit v{record.data(), record.size(), 1};
          try {
            recio::read_formatted(v, fmt, s.items);
          } catch (...) {
            bytes.clear();
            for (const recio::item& it : s.items)
              bytes.append(static_cast<const char*>(it.data), it.count * it.element_bytes());
            throw;
          }
          bytes.clear();
          for (const recio::item& it : s.items)
            bytes.append(static_cast<const char*>(it.data), it.count * it.element_bytes());
        },
        general);
    ASSERT_EQ(planned, general) << text << " [" << record << "]";
  }
}

// One compiled format in two threads at once, each writing its own values into its own character
// variable and reading them back: every record and value is the one a single thread gets. Each
// round starts from a freshly compiled format, so that the threads lay out and put away its plans
// while the other one uses them. The second format has a slash and takes the general path.
TEST(RecordPlans, OneFormatServesTwoThreadsAtOnce) {
  struct result {
    std::string records;
    std::vector<float> read;
    bool operator==(const result&) const = default;
  };
  constexpr int statements = 300;
  const auto job = [](const recio::format& fmt, std::size_t records, int thread) {
    result r;
    for (int i = 0; i < statements; ++i) {
      const float x[2] = {static_cast<float>(thread * 1000 + i) / 7.0f, -static_cast<float>(i) * 0.37f};
      const std::int32_t n = thread * 100000 + i;
      char name[5] = "ab";
      name[2] = static_cast<char>('a' + thread);
      const double y = static_cast<double>(i) * 1.0e-3 - 0.125;
      std::string bytes(60 * records, '#');
      const recio::internal_unit v{bytes.data(), 60, records};
      recio::write_formatted(v, fmt, {recio::array(x, 2), recio::of(n), recio::chars(name, 4), recio::of(y)});
      float back[2] = {0, 0};
      std::int32_t m = 0;
      char chars[4];
      double z = 0;
      recio::read_formatted(v, fmt, {recio::array(back, 2), recio::of(m), recio::chars(chars, 4), recio::of(z)});
      r.records += bytes;
      r.read.insert(r.read.end(), {back[0], back[1], static_cast<float>(m), static_cast<float>(z)});
    }
    return r;
  };
  const struct {
    const char* text;
    std::size_t records;
  } cases[] = {{"(2F10.4,I6,1X,A4,E15.7)", 1}, {"(2F10.4,I6,TR1,A4,/,E15.7)", 2}};
  for (const auto& c : cases) {
    const result expected[2] = {job(recio::compile_format(c.text), c.records, 0),
                                job(recio::compile_format(c.text), c.records, 1)};
    for (int round = 0; round < 20; ++round) {
      const recio::format fmt = recio::compile_format(c.text);
      result got[2];
      // Both threads start together. A plain counter, not std::latch, whose waiting can miss its
      // wake-up in the runtimes of some hosts.
      std::atomic<int> arrived{0};
      const auto arrive_and_wait = [&arrived] {
        arrived.fetch_add(1);
        while (arrived.load() < 2) std::this_thread::yield();
      };
      std::thread other([&] {
        arrive_and_wait();
        got[1] = job(fmt, c.records, 1);
      });
      arrive_and_wait();
      got[0] = job(fmt, c.records, 0);
      other.join();
      ASSERT_EQ(got[0], expected[0]) << c.text << " round " << round;
      ASSERT_EQ(got[1], expected[1]) << c.text << " round " << round;
    }
  }
}

// A statement site keeps the plan of the items it first met; items of another shape (another
// count, size, kind or number of items) find their own plan, and the site then keeps that one.
// Each statement through the site gives the general path's bytes and values.
TEST(RecordPlans, SiteFollowsTheShapesOfItsItems) {
  float f[3] = {1.25f, -2.5f, 3.75f};
  double d[3] = {0.125, 42.0, -7.5};
  std::int32_t n[2] = {12, -345};
  char name[4] = {'a', 'b', 'c', 'd'};
  using items = std::vector<recio::item>;
  const struct {
    const char* text;
    std::vector<items> statements;  // in turn through one site
  } cases[] = {
      {"(3F8.2)",
       {{recio::of(f[0]), recio::of(f[1]), recio::of(f[2])},
        {recio::array(f, 2)},
        {recio::of(f[0]), recio::array(f + 1, 2)},
        {recio::of(d[0]), recio::of(d[1]), recio::of(d[2])},
        {recio::array(f, 3)},
        {recio::of(f[0]), recio::of(f[1]), recio::of(f[2])}}},
      {"(A4,2I6,F9.3)",
       {{recio::chars(name, 4), recio::array(n, 2), recio::of(f[0])},
        {recio::chars(name, 3), recio::array(n, 2), recio::of(d[1])},
        {recio::chars(name, 4), recio::of(n[0])},
        {recio::chars(name, 4), recio::array(n, 2), recio::of(f[0])}}},
  };
  for (const auto& c : cases) {
    const recio::format fmt = recio::compile_format(c.text);
    // Writes: the bytes of each statement on a fresh console (its line state is part of what
    // is written), through the site and on the general path.
    {
      recio::statement_site site(fmt);
      const auto written = [&](bool plans, const items& st, recio::statement_site* through) {
        console_on_buffer con;
        recio::detail::set_record_plans(plans);
        if (through != nullptr)
          recio::write_formatted(6, *through, st);
        else
          recio::write_formatted(6, fmt, st);
        recio::detail::set_record_plans(true);
        return con.take();
      };
      for (std::size_t k = 0; k < c.statements.size(); ++k)
        ASSERT_EQ(written(true, c.statements[k], &site), written(false, c.statements[k], nullptr))
            << c.text << " statement " << k;
    }
    // Reads: the records just written read back through the site, and on the general path.
    std::string records;
    for (const items& st : c.statements) {
      std::string line(40, ' ');
      recio::write_formatted(recio::internal_unit{line.data(), line.size()}, fmt, st);
      records += line + "\n";
    }
    const auto bytes = reinterpret_cast<const unsigned char*>(records.data());
    recio::blocks::block_input through_site;
    recio::blocks::block_input general;
    through_site.start(bytes, records.size(), "records");
    general.start(bytes, records.size(), "records");
    recio::statement_site site(fmt);
    for (std::size_t k = 0; k < c.statements.size(); ++k) {
      // Each statement's values land in room of the same shapes, then are compared byte by byte.
      std::vector<std::vector<unsigned char>> a;
      std::vector<std::vector<unsigned char>> b;
      items into_a;
      items into_b;
      for (const recio::item& it : c.statements[k]) {
        a.emplace_back(it.count * it.element_bytes(), 0);
        b.emplace_back(it.count * it.element_bytes(), 0xff);
      }
      for (std::size_t i = 0; i < c.statements[k].size(); ++i) {
        recio::item x = c.statements[k][i];
        x.data = a[i].data();
        into_a.push_back(x);
        x.data = b[i].data();
        into_b.push_back(x);
      }
      recio::detail::set_record_plans(true);
      ASSERT_TRUE(through_site.read_formatted(site, into_a));
      recio::detail::set_record_plans(false);
      ASSERT_TRUE(general.read_formatted(fmt, into_b));
      recio::detail::set_record_plans(true);
      ASSERT_EQ(a, b) << c.text << " statement " << k;
    }
  }
}

// A planned read takes only the record's characters: a field that the record's end cuts short
// reads as the general path reads it, though digits follow the record in memory.
TEST(RecordPlans, ReadStopsAtTheRecordsEnd) {
  const struct {
    const char* buffer;
    std::size_t record;  // the record: the buffer's first characters
    float first, second;
  } cases[] = {
      {"  1.5999", 5, 1.5f, 0.0f},
      {"    2.25    1.59999", 15, 2.25f, 1.5f},
      {"    2.25", 8, 2.25f, 0.0f},
      {"    2.2599999999", 6, 2.0f, 0.0f},
  };
  const recio::format fmt = recio::compile_format("(2F8.1)");
  for (const auto& c : cases) {
    for (const bool plans : {true, false}) {
      std::string buffer = c.buffer;
      float x[2] = {-1.0f, -1.0f};
      recio::detail::set_record_plans(plans);
      recio::read_formatted(recio::internal_unit{buffer.data(), c.record}, fmt, {recio::array(x, 2)});
      recio::detail::set_record_plans(true);
      EXPECT_EQ(x[0], c.first) << c.buffer << (plans ? " planned" : " general");
      EXPECT_EQ(x[1], c.second) << c.buffer << (plans ? " planned" : " general");
    }
  }
}

}  // namespace
