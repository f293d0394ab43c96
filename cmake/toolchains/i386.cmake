# Cross build for 32-bit x86 Linux with Debian's cross compiler. The tests run on this machine's
# own processor in its 32-bit mode, through the target's loader: qemu-i386 (7.2) hangs at the
# first thread a program starts, and the programs convert in blocks on threads. A machine that
# cannot run 32-bit x86 programs runs them under qemu-i386.
# The arithmetic is the SSE2 unit's (cmake/exact_math.cmake), so a machine before the Pentium 4
# does not run this build.
#   cmake -S . -B build-i386 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i386.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(SUITE_CROSS_TRIPLE i686-linux-gnu)
set(SUITE_QEMU_CPU i386)
set(SUITE_CROSS_LOADER ld-linux.so.2)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
