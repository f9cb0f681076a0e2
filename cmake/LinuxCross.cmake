# Shared by the toolchain files of the Linux cross builds: Debian's cross
# compiler NUDGIT_CROSS_TRIPLE-g++ and the matching qemu-user emulator
# NUDGIT_CROSS_QEMU. Programs are linked statically, so the emulator needs
# no path to the target's libraries; with no binfmt_misc on the machine, a
# test that starts the tool starts it through the emulator (tests/CMakeLists.txt
# hands it to them).
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${NUDGIT_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${NUDGIT_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${NUDGIT_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(NUDGIT_QEMU NAMES ${NUDGIT_CROSS_QEMU}-static ${NUDGIT_CROSS_QEMU})
if(NUDGIT_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${NUDGIT_QEMU})
endif()
