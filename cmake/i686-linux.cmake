# Builds for 32-bit x86 Linux on an x86-64 machine with GCC's -m32 (Debian:
# g++-12-multilib), and runs what it builds, tests included, natively:
#
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux.cmake \
#         -DTROVANE_GTEST_SOURCE=/usr/src/googletest
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

# Debian's multiarch packages for i386 (zlib1g-dev:i386) are found in their folder.
list(APPEND CMAKE_LIBRARY_PATH /usr/lib/i386-linux-gnu)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)

# The kernel's headers for x86-64 serve 32-bit builds too. Debian's
# gcc-multilib links them in as /usr/include/asm, but cannot be installed
# beside the ARM64 cross-compiler: without it they are looked for where
# they are, after every other header.
if(NOT EXISTS /usr/include/asm AND EXISTS /usr/include/x86_64-linux-gnu/asm)
  string(APPEND CMAKE_C_FLAGS_INIT " -idirafter /usr/include/x86_64-linux-gnu")
  string(APPEND CMAKE_CXX_FLAGS_INIT " -idirafter /usr/include/x86_64-linux-gnu")
endif()
