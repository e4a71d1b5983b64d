# Cross-builds for 64-bit ARM Linux with GCC (Debian: g++-aarch64-linux-gnu),
# and runs what it builds, tests included, under QEMU's user-mode emulator
# (Debian: qemu-user):
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux.cmake \
#         -DTROVANE_GTEST_SOURCE=/usr/src/googletest
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The cross-compiler's own files, and Debian's multiarch packages for arm64
# (zlib1g-dev:arm64), which live in the machine's own folders.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(TROVANE_QEMU NAMES qemu-aarch64 qemu-aarch64-static NO_CMAKE_FIND_ROOT_PATH)
if(TROVANE_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TROVANE_QEMU} -L /usr/aarch64-linux-gnu)
endif()
