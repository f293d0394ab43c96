// An unsigned 128-bit whole number in two 64-bit halves, for the exact products of the number
// editors on compilers that have no 128-bit integer type (g++ on 32-bit targets). It gives the
// results of unsigned 128-bit arithmetic bit for bit: products and sums modulo 2^128, shifts of
// 0 to 127 places, the quotient rounded down. constexpr, so tables of powers can be built of it.
#pragma once

#include <bit>
#include <cstdint>

namespace recio::detail {

class wide_uint {
 public:
  constexpr wide_uint() = default;
  constexpr wide_uint(std::uint64_t v) : lo_(v) {}  // NOLINT(google-explicit-constructor): as the built-in type
  constexpr wide_uint(std::uint64_t hi, std::uint64_t lo) : hi_(hi), lo_(lo) {}

  constexpr std::uint64_t high() const { return hi_; }
  constexpr std::uint64_t low() const { return lo_; }
  constexpr explicit operator std::uint64_t() const { return lo_; }

  // The whole product of two 64-bit numbers, from four products of 32-bit halves.
  static constexpr wide_uint product(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t a0 = a & 0xffffffffu, a1 = a >> 32, b0 = b & 0xffffffffu, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (mid << 32) | (p00 & 0xffffffffu)};
  }

  friend constexpr wide_uint operator*(wide_uint a, wide_uint b) {
    wide_uint p = product(a.lo_, b.lo_);
    p.hi_ += a.lo_ * b.hi_ + a.hi_ * b.lo_;
    return p;
  }
  friend constexpr wide_uint operator+(wide_uint a, wide_uint b) {
    const std::uint64_t lo = a.lo_ + b.lo_;
    return {a.hi_ + b.hi_ + (lo < a.lo_ ? 1u : 0u), lo};
  }
  friend constexpr wide_uint operator-(wide_uint a, wide_uint b) {
    return {a.hi_ - b.hi_ - (a.lo_ < b.lo_ ? 1u : 0u), a.lo_ - b.lo_};
  }
  friend constexpr wide_uint operator<<(wide_uint a, int n) {
    if (n == 0) return a;
    if (n >= 64) return {a.lo_ << (n - 64), 0};
    return {(a.hi_ << n) | (a.lo_ >> (64 - n)), a.lo_ << n};
  }
  friend constexpr wide_uint operator>>(wide_uint a, int n) {
    if (n == 0) return a;
    if (n >= 64) return {0, a.hi_ >> (n - 64)};
    return {a.hi_ >> n, (a.lo_ >> n) | (a.hi_ << (64 - n))};
  }
  // Long division one bit at a time, from the divisor shifted under the dividend's top bit: as
  // many steps as the quotient has bits. The divisor is not zero.
  friend constexpr wide_uint operator/(wide_uint a, wide_uint d) {
    if (a < d) return {};
    int shift = d.leading_zeros() - a.leading_zeros();
    wide_uint q;
    d = d << shift;
    for (; shift >= 0; --shift) {
      q = q << 1;
      if (!(a < d)) {
        a = a - d;
        q.lo_ |= 1;
      }
      d = d >> 1;
    }
    return q;
  }
  constexpr wide_uint& operator*=(wide_uint b) { return *this = *this * b; }

  friend constexpr bool operator==(const wide_uint&, const wide_uint&) = default;
  friend constexpr bool operator<(wide_uint a, wide_uint b) {
    return a.hi_ != b.hi_ ? a.hi_ < b.hi_ : a.lo_ < b.lo_;
  }

 private:
  constexpr int leading_zeros() const { return hi_ != 0 ? std::countl_zero(hi_) : 64 + std::countl_zero(lo_); }

  std::uint64_t hi_ = 0;
  std::uint64_t lo_ = 0;
};

}  // namespace recio::detail
