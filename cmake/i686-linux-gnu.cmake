# Cross-builds the tool and its tests for 32-bit x86, where size_t is 32
# bits, with Debian's g++-i686-linux-gnu; the tests run under qemu-i386:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(NUDGIT_CROSS_TRIPLE i686-linux-gnu)
set(NUDGIT_CROSS_QEMU qemu-i386)
# Doubles in SSE registers, as on x86-64, not in x87's extended precision.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/LinuxCross.cmake)
