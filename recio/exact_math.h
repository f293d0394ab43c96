// The suite's numbers are exact to the last bit and its floating-point failures are found from
// the arithmetic's own flags: infinities and not-a-numbers are printed and tested, denormals
// are read and written, the sign of a zero is kept, and a projection's division by zero or
// overflow ends a run. A build that lets the compiler assume otherwise would print other
// characters from the same files, so it is refused here. The headers of the units that compute,
// read and print numbers include it.
#pragma once

#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__) || \
    defined(__NO_SIGNED_ZEROS__) || defined(__RECIPROCAL_MATH__) || defined(__ASSOCIATIVE_MATH__)
#error "unsafe floating-point options (-ffast-math, -Ofast, -ffinite-math-only, -funsafe-math-optimizations, -fno-signed-zeros, -freciprocal-math) change the suite's numbers; build without them"
#endif
