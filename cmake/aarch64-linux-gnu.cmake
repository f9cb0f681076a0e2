# Cross-builds the tool and its tests for 64-bit ARM, where char is unsigned,
# with Debian's g++-aarch64-linux-gnu; the tests run under qemu-aarch64:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(NUDGIT_CROSS_TRIPLE aarch64-linux-gnu)
set(NUDGIT_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/LinuxCross.cmake)
