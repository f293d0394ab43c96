// The mathematical functions of the projections, with the floating-point flags that the run's
// failure check reads. A runtime library that follows the floating-point standard raises
// division by zero for a pole (log(0), pow(0, negative)), invalid operation for a domain error
// (log or sqrt of a negative, pow of a negative to a fraction, sin, cos or tan of an infinity)
// and overflow for a finite result too large; these are the library's own functions. The
// Windows runtime returns the same values without raising the flags, so there the arguments are
// checked first and the flag is raised by the very arithmetic that gives the value (0 / 0,
// -1 / 0, a product past the largest double), which sets the flags both in the SSE status
// register and as fetestexcept reports them.
#pragma once

#include <cmath>

#include "recio/exact_math.h"

namespace mapconv::fpmath {

#if defined(_WIN32)

namespace detail {

// The operands are read from memory (volatile locals), so that the compiler folds none of the
// flag-raising arithmetic.
inline double invalid() {
  volatile double zero = 0.0;
  return zero / zero;
}
inline double pole(bool negative) {
  volatile double zero = 0.0;
  return (negative ? -1.0 : 1.0) / zero;
}
inline double overflowed(bool negative) {
  volatile double largest = 1.7976931348623157e308;
  return (negative ? -largest : largest) * largest;
}
inline bool is_odd_integer(double y) { return std::fabs(std::fmod(y, 2.0)) == 1.0; }

}  // namespace detail

// A quiet not-a-number passes through every function without a flag; the Windows runtime
// raises invalid operation for some of them, so it is answered before the call.
inline double sin(double x) { return std::isnan(x) ? x : std::isinf(x) ? detail::invalid() : std::sin(x); }
inline double cos(double x) { return std::isnan(x) ? x : std::isinf(x) ? detail::invalid() : std::cos(x); }
inline double tan(double x) { return std::isnan(x) ? x : std::isinf(x) ? detail::invalid() : std::tan(x); }
inline double atan(double x) { return std::isnan(x) ? x : std::atan(x); }

inline double log(double x) {
  if (std::isnan(x)) return x;
  if (x == 0.0) return detail::pole(true);
  if (x < 0.0) return detail::invalid();
  return std::log(x);
}

inline double sqrt(double x) { return std::isnan(x) ? x : x < 0.0 ? detail::invalid() : std::sqrt(x); }

inline double pow(double x, double y) {
  // x to the power 0, and 1 to any power, are 1 even for a not-a-number.
  if (y == 0.0 || x == 1.0) return 1.0;
  if (std::isnan(x) || std::isnan(y)) return x + y;
  if (std::isfinite(x) && x < 0.0 && std::isfinite(y) && y != std::trunc(y)) return detail::invalid();
  if (x == 0.0 && y < 0.0) return detail::pole(std::signbit(x) && detail::is_odd_integer(y));
  const double r = std::pow(x, y);
  if (std::isinf(r) && std::isfinite(x) && std::isfinite(y)) return detail::overflowed(std::signbit(r));
  return r;
}

#else

using std::atan;
using std::cos;
using std::log;
using std::pow;
using std::sin;
using std::sqrt;
using std::tan;

#endif

}  // namespace mapconv::fpmath
