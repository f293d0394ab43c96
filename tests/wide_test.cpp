// The 128-bit whole numbers in two halves give the results of the compiler's own 128-bit
// integer, bit for bit: a table of the edges of each operation, and where the compiler has the
// type (every 64-bit host), many values of every operation compared with it.
#include "recio/wide.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace {

using recio::detail::wide_uint;
constexpr std::uint64_t all = ~std::uint64_t{0};

struct halves {
  std::uint64_t hi, lo;
};
void expect(wide_uint v, halves h, const char* what) {
  EXPECT_EQ(v.high(), h.hi) << what;
  EXPECT_EQ(v.low(), h.lo) << what;
}

TEST(WideNumbers, EdgesOfEachOperation) {
  expect(wide_uint::product(all, all), {all - 1, 1}, "(2^64-1)^2");
  expect(wide_uint::product(0xffffffffu, 0x100000001u), {0, 0xffffffffffffffffu}, "carry-free halves");
  expect(wide_uint::product(0x8000000000000000u, 2), {1, 0}, "2^63 * 2");
  expect(wide_uint{1, all} + wide_uint{1}, {2, 0}, "a carry into the high half");
  expect(wide_uint{2, 0} - wide_uint{1}, {1, all}, "a borrow from the high half");
  expect(wide_uint{0} - wide_uint{1}, {all, all}, "below zero wraps");
  expect(wide_uint{all, all} * wide_uint{all, all}, {0, 1}, "product modulo 2^128");
  expect(wide_uint{0x123, 0x8000000000000001u} << 1, {0x247, 2}, "shift by 1");
  expect(wide_uint{0, 0x8000000000000001u} << 64, {0x8000000000000001u, 0}, "shift by 64");
  expect(wide_uint{0, 1} << 127, {0x8000000000000000u, 0}, "shift by 127");
  expect(wide_uint{1, 2} >> 1, {0, 0x8000000000000001u}, "shift right by 1");
  expect(wide_uint{0x8000000000000000u, 0} >> 127, {0, 1}, "shift right by 127");
  expect(wide_uint{7, 7} << 0, {7, 7}, "shift by 0");
  // 10^38 / 10^19, 10^29 - 1 over 10^29, 2^127 / 3, and a divisor of two halves.
  wide_uint ten19 = wide_uint{10000000000000000000u};
  expect(ten19 * ten19 / ten19, {0, 10000000000000000000u}, "10^38 / 10^19");
  wide_uint ten29 = ten19 * wide_uint{10000000000};
  expect((ten29 - wide_uint{1}) / ten29, {0, 0}, "just below the divisor");
  expect(ten29 / ten29, {0, 1}, "the divisor itself");
  expect((wide_uint{1} << 127) / wide_uint{3}, {0x2aaaaaaaaaaaaaaau, 0xaaaaaaaaaaaaaaaau}, "2^127 / 3");
  expect(wide_uint{all, all} / wide_uint{1, 0}, {0, all}, "by 2^64");
  expect(wide_uint{5} / wide_uint{all, all}, {0, 0}, "by the largest");
}

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 u128;

wide_uint from(u128 v) { return {static_cast<std::uint64_t>(v >> 64), static_cast<std::uint64_t>(v)}; }
u128 to(wide_uint v) { return (static_cast<u128>(v.high()) << 64) | v.low(); }

TEST(WideNumbers, AsTheCompilersOwnType) {
  std::mt19937_64 gen(20270102);
  // Values of every size: a random word cut to a random number of bits, in either half.
  auto value = [&] {
    std::uint64_t hi = gen() >> (gen() % 64), lo = gen() >> (gen() % 64);
    if (gen() % 3 == 0) hi = 0;
    return (static_cast<u128>(hi) << 64) | lo;
  };
  for (int i = 0; i < 20000; ++i) {
    u128 a = value(), b = value();
    std::uint64_t x = static_cast<std::uint64_t>(a), y = static_cast<std::uint64_t>(b);
    int n = static_cast<int>(gen() % 128);
    ASSERT_TRUE(to(wide_uint::product(x, y)) == static_cast<u128>(x) * y) << i;
    ASSERT_TRUE(to(from(a) * from(b)) == a * b) << i;
    ASSERT_TRUE(to(from(a) + from(b)) == a + b) << i;
    ASSERT_TRUE(to(from(a) - from(b)) == a - b) << i;
    ASSERT_TRUE(to(from(a) << n) == a << n) << i;
    ASSERT_TRUE(to(from(a) >> n) == a >> n) << i;
    if (b != 0) {
      ASSERT_TRUE(to(from(a) / from(b)) == a / b) << i;
    }
    ASSERT_EQ(from(a) < from(b), a < b) << i;
  }
}
#endif

}  // namespace
