# Cross build of the native station code, its tests and the Linux tools for 64-bit ARM
# (a Raspberry Pi running 64-bit Debian or Raspberry Pi OS) with Debian's
# g++-aarch64-linux-gnu. The binaries run here under qemu-user, which finds the ARM C and
# C++ libraries in Debian's cross sysroot; ctest and gtest_discover_tests go through the
# same emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TOOLCHAIN_PREFIX aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${TOOLCHAIN_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The ARM libsodium comes from Debian's multiarch packages, which bring an ARM C library
# of their own into /lib/aarch64-linux-gnu; the cross sysroot's loader must not mix it
# with its own (threads then hang at their start), so the libraries of the sysroot are
# searched first.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${TOOLCHAIN_PREFIX} -E LD_LIBRARY_PATH=/lib)
