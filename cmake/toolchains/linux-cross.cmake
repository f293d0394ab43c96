# What the Linux cross builds share: the compiler of SUITE_CROSS_TRIPLE, its system root for
# libraries and headers (where qemu-user finds the loader and shared libraries too), and qemu-user as the
# emulator that runs the test programs and, through the wrappers in bin-run/, the programs
# that the tests start. SUITE_QEMU_CPU names qemu's program where the triple's processor does
# not (i686: qemu-i386).
find_program(SUITE_CROSS_CXX ${SUITE_CROSS_TRIPLE}-g++ REQUIRED)
find_program(SUITE_CROSS_CC ${SUITE_CROSS_TRIPLE}-gcc REQUIRED)
set(CMAKE_CXX_COMPILER ${SUITE_CROSS_CXX})
# GoogleTest's project enables C as well.
set(CMAKE_C_COMPILER ${SUITE_CROSS_CC})
set(CMAKE_FIND_ROOT_PATH /usr/${SUITE_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(SUITE_QEMU_CPU)
  set(_suite_cpu ${SUITE_QEMU_CPU})
else()
  string(REGEX REPLACE "-.*" "" _suite_cpu ${SUITE_CROSS_TRIPLE})
endif()
# SUITE_CROSS_LOADER: the target's own dynamic loader, which runs the target's programs on this
# machine's processor where it can (32-bit x86 programs on an x86-64 Linux); qemu-user then
# serves only where the loader does not start.
set(_suite_loader /usr/${SUITE_CROSS_TRIPLE}/lib/${SUITE_CROSS_LOADER})
if(SUITE_CROSS_LOADER AND EXISTS ${_suite_loader})
  execute_process(COMMAND ${_suite_loader} --version RESULT_VARIABLE _suite_loader_runs OUTPUT_QUIET ERROR_QUIET)
endif()
if(SUITE_CROSS_LOADER AND _suite_loader_runs EQUAL 0)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${_suite_loader} --library-path /usr/${SUITE_CROSS_TRIPLE}/lib)
else()
  find_program(SUITE_QEMU qemu-${_suite_cpu} REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SUITE_QEMU} -L /usr/${SUITE_CROSS_TRIPLE})
endif()
