# Cross-builds the tool and its tests for 32-bit x86, where size_t is 32
# bits and doubles may be computed in x87 registers, with Debian's
# g++-i686-linux-gnu; the tests run under qemu-i386:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(NUDGIT_CROSS_TRIPLE i686-linux-gnu)
set(NUDGIT_CROSS_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/LinuxCross.cmake)
