# Cross-builds the Windows tool with Debian's MinGW-w64 compiler in its
# POSIX-thread flavour (the win32-thread one cannot build GoogleTest).
# The tests run under Wine: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NUDGIT_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NUDGIT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NUDGIT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${NUDGIT_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${NUDGIT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program stands alone: no DLL of the compiler's run-time or of the
# thread library is needed beside the .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(NUDGIT_WINE NAMES wine wine64)
if(NUDGIT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${NUDGIT_WINE})
endif()
