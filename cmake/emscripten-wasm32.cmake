# Builds the tool as a WebAssembly module and the web page around it, with
# Debian's emscripten: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten-wasm32.cmake
# The core's failures travel as C++ exceptions, which clang's own wasm32-wasi
# target cannot throw; emscripten can.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# emcc's final step runs a script under Node.js that needs acorn, which
# Debian installs as node-acorn outside Node's own search path.
set(NUDGIT_NODE_PATH /usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${NUDGIT_NODE_PATH})

# The core raises its failures as exceptions: they must be thrown and caught.
# WebAssembly's own exceptions, which the three engines the page is tested
# in and Node.js take: emscripten's older way (-fexceptions) sends every call
# that may throw through JavaScript, which cost the item-dense map a fifth of
# its run. Link-time optimization lets the line loops inline the walls'
# and the scan's work across files: about a tenth of the run.
set(CMAKE_CXX_FLAGS_INIT "-fwasm-exceptions -flto")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fwasm-exceptions -flto")

# A page gets the module without its debug names, a tenth of the size.
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type")
endif()
