# Cross build for Windows x86-64 with Debian's mingw-w64; the tests run under wine (through
# cmake/wine-run, which keeps wine quiet, non-interactive and in a prefix of its own).
#   cmake -S . -B build-mingw64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# The posix thread model of the compiler, which GoogleTest needs for its std::mutex.
find_program(SUITE_CROSS_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++ REQUIRED)
find_program(SUITE_CROSS_CC NAMES x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-gcc REQUIRED)
find_program(SUITE_CROSS_RC x86_64-w64-mingw32-windres)
set(CMAKE_CXX_COMPILER ${SUITE_CROSS_CXX})
# GoogleTest's project enables C as well.
set(CMAKE_C_COMPILER ${SUITE_CROSS_CC})
set(CMAKE_RC_COMPILER ${SUITE_CROSS_RC})
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# No runtime DLLs to carry next to the programs.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../wine-run)
