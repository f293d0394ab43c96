# Refuses, when the build is configured, compiler options that would change the suite's numbers
# or hide its floating-point failures. recio/exact_math.h, included by the headers of the units
# that compute, read and print numbers, refuses the same options again whatever flags reach the
# compiler later, as far as the compiler shows them as macros: g++ defines one for each option
# but -fno-trapping-math and -fassociative-math, clang only for -ffast-math, -Ofast and
# -ffinite-math-only. Every option is also caught here by name in the configured flags.
# On 32-bit x86 the arithmetic is the SSE2 unit's, each double and float rounded to its own
# precision as on every other host; the x87 unit would keep 80 bits between operations and
# print other digits. And a 32-bit Linux target's files and clocks are 64-bit, so its programs
# read and write files past 2 GB and offsets past 2^32 as the 64-bit ones do.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86|X86)$")
    add_compile_options(-msse2 -mfpmath=sse)
  endif()
  if(NOT WIN32)
    add_compile_definitions(_FILE_OFFSET_BITS=64 _TIME_BITS=64)
  endif()
endif()

include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_INCLUDES ${PROJECT_SOURCE_DIR})
set(CMAKE_REQUIRED_QUIET ON)
check_cxx_source_compiles("#include \"recio/exact_math.h\"\nint main() { return 0; }" SUITE_EXACT_MATH)
unset(CMAKE_REQUIRED_INCLUDES)
unset(CMAKE_REQUIRED_QUIET)
string(TOUPPER "${CMAKE_BUILD_TYPE}" _suite_type)
set(_suite_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_suite_type}}")
set(_suite_unsafe_math -ffast-math -Ofast -ffinite-math-only -funsafe-math-optimizations -fno-signed-zeros
    -freciprocal-math -fassociative-math -fno-trapping-math)
list(JOIN _suite_unsafe_math "|" _suite_unsafe_pattern)
if(NOT SUITE_EXACT_MATH OR _suite_flags MATCHES "(^| )(${_suite_unsafe_pattern})( |$)")
  unset(SUITE_EXACT_MATH CACHE)
  message(FATAL_ERROR
    "The compiler options '${_suite_flags}' allow unsafe floating-point optimisations "
    "(-ffast-math, -Ofast, -ffinite-math-only, -funsafe-math-optimizations, -fno-signed-zeros, "
    "-freciprocal-math, -fassociative-math, -fno-trapping-math). They change the numbers the "
    "programs print and write and hide floating-point failures; configure without them.")
endif()

# Each unsafe option is refused twice: given to the compiler later (the header, for the options
# this compiler shows as macros) and given when the build is configured (a fresh configure of the
# tree with that option must fail with its message).
if(SUITE_TESTS)
  set(_suite_header_sees -ffast-math -Ofast -ffinite-math-only)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    list(APPEND _suite_header_sees -funsafe-math-optimizations -fno-signed-zeros -freciprocal-math)
  endif()
  foreach(option ${_suite_header_sees})
    add_test(NAME exact_math.refuses${option}
             COMMAND ${CMAKE_CXX_COMPILER} ${option} -fsyntax-only -x c++
                     -include ${PROJECT_SOURCE_DIR}/recio/exact_math.h ${PROJECT_SOURCE_DIR}/recio/chars.h)
    set_tests_properties(exact_math.refuses${option} PROPERTIES
                         PASS_REGULAR_EXPRESSION "unsafe floating-point options")
  endforeach()
  foreach(option ${_suite_unsafe_math})
    add_test(NAME exact_math.configure-refuses${option}
             COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${CMAKE_BINARY_DIR}/exact_math_probe${option}
                     -G ${CMAKE_GENERATOR} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
                     -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
                     -DCMAKE_CXX_FLAGS=${option} -DSUITE_TESTS=OFF)
    set_tests_properties(exact_math.configure-refuses${option} PROPERTIES
                         PASS_REGULAR_EXPRESSION "allow[ \n]+unsafe[ \n]+floating-point[ \n]+optimisations")
  endforeach()
endif()
