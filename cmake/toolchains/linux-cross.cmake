# What the Linux cross builds share: the compiler of SUITE_CROSS_TRIPLE, its system root for
# libraries and headers (where qemu-user finds the loader and shared libraries too), and qemu-user as the
# emulator that runs the test programs and, through the wrappers in bin-run/, the programs
# that the tests start.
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

string(REGEX REPLACE "-.*" "" _suite_cpu ${SUITE_CROSS_TRIPLE})
find_program(SUITE_QEMU qemu-${_suite_cpu} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${SUITE_QEMU} -L /usr/${SUITE_CROSS_TRIPLE})
