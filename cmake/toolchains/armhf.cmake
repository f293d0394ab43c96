# Cross build for 32-bit ARM Linux (ARMv7, hard-float VFPv3: no fused multiply-add) with
# Debian's cross compiler; the tests run under qemu-user.
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armhf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(SUITE_CROSS_TRIPLE arm-linux-gnueabihf)
set(SUITE_QEMU_CPU arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
