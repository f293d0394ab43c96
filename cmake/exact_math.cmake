# Refuses, when the build is configured, compiler options that would change the suite's numbers
# or hide its floating-point failures. recio/exact_math.h, put in front of every unit of the
# tree, refuses the same options again whatever flags reach the compiler later; the options
# that define no macro for it (-fno-trapping-math, -fassociative-math) are caught here from the
# flags.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_INCLUDES ${PROJECT_SOURCE_DIR})
set(CMAKE_REQUIRED_QUIET ON)
check_cxx_source_compiles("#include \"recio/exact_math.h\"\nint main() { return 0; }" SUITE_EXACT_MATH)
unset(CMAKE_REQUIRED_INCLUDES)
unset(CMAKE_REQUIRED_QUIET)
string(TOUPPER "${CMAKE_BUILD_TYPE}" _suite_type)
set(_suite_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_suite_type}}")
if(NOT SUITE_EXACT_MATH OR _suite_flags MATCHES "-fno-trapping-math|-fassociative-math")
  unset(SUITE_EXACT_MATH CACHE)
  message(FATAL_ERROR
    "The compiler options '${_suite_flags}' allow unsafe floating-point optimisations "
    "(-ffast-math, -Ofast, -ffinite-math-only, -funsafe-math-optimizations, -fno-signed-zeros, "
    "-freciprocal-math, -fassociative-math, -fno-trapping-math). They change the numbers the "
    "programs print and write and hide floating-point failures; configure without them.")
endif()
add_compile_options($<IF:$<CXX_COMPILER_ID:MSVC>,/FI,-include> ${PROJECT_SOURCE_DIR}/recio/exact_math.h)

# The refusal in the header holds whatever flags a unit gets later: each unsafe option is
# compiled against it and must fail with its message.
if(SUITE_TESTS)
  foreach(option -ffast-math -Ofast -ffinite-math-only -fno-signed-zeros -freciprocal-math)
    add_test(NAME exact_math.refuses${option}
             COMMAND ${CMAKE_CXX_COMPILER} ${option} -fsyntax-only -x c++
                     -include ${PROJECT_SOURCE_DIR}/recio/exact_math.h ${PROJECT_SOURCE_DIR}/recio/chars.h)
    set_tests_properties(exact_math.refuses${option} PROPERTIES
                         PASS_REGULAR_EXPRESSION "unsafe floating-point options")
  endforeach()
endif()
