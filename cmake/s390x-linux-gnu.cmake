# Cross-builds the tool and its tests for IBM Z, big-endian, where char is unsigned too,
# with Debian's g++-s390x-linux-gnu; the tests run under qemu-s390x:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(NUDGIT_CROSS_TRIPLE s390x-linux-gnu)
set(NUDGIT_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/LinuxCross.cmake)
