# Checks the layering of the sources: each folder includes only its own
# headers and those of the layers below it, and only host/ includes the
# system's own headers; inside runtime/, the rooms of the file work include
# only the rooms below them. Run as: cmake -DSOURCE_DIR=<root> -P CheckLayers.cmake
set(allowed_web "web|app|map|runtime|host")
set(allowed_app "app|map|runtime|host")
set(allowed_map "map|runtime|host")
set(allowed_runtime "runtime|host")
set(allowed_host "host")
# Headers of the operating system rather than of the C++ library.
set(system_headers "unistd\\.h|fcntl\\.h|dirent\\.h|termios\\.h|sys/[a-z_]+\\.h|windows\\.h|io\\.h|csignal|signal\\.h|cerrno|errno\\.h|emscripten\\.h|emscripten/[a-z_]+\\.h")
# Pairs of a source path and the includes it may not make: the line rules
# know no channel and no system, the refusal table no file work, the
# channel table knows nothing of the operations on whole files, and the
# scanner never sees those; among the rooms of the evidence, the geometry
# knows no text, and the text rooms know neither the walls nor the verdict.
set(rooms
  "^runtime/lines\\." "^(host|runtime/refusals|runtime/channels|runtime/replace)[./]"
  "^runtime/refusals\\." "^runtime/(lines|channels|replace)\\."
  "^runtime/channels\\." "^runtime/replace\\."
  "^map/" "^runtime/replace\\."
  "^map/geometry\\." "^map/(levels|editor_text|face_line|editor_words|walls|evidence)\\."
  "^map/(levels|editor_text|face_line|editor_words)\\." "^map/(walls|evidence)\\.")

set(faults "")
foreach(layer web app map runtime host)
  file(GLOB sources "${SOURCE_DIR}/${layer}/*.cpp" "${SOURCE_DIR}/${layer}/*.h")
  foreach(source ${sources})
    file(STRINGS "${source}" includes REGEX "^#include ")
    file(RELATIVE_PATH path "${SOURCE_DIR}" "${source}")
    foreach(line ${includes})
      set(rest ${rooms})
      while(rest)
        list(POP_FRONT rest room forbidden)
        if(path MATCHES "${room}" AND line MATCHES "^#include \"([^\"]+)\"")
          if(CMAKE_MATCH_1 MATCHES "${forbidden}")
            list(APPEND faults "${source}: ${line}")
          endif()
        endif()
      endwhile()
      if(line MATCHES "^#include \"([a-z_]+)/")
        if(NOT CMAKE_MATCH_1 MATCHES "^(${allowed_${layer}})$")
          list(APPEND faults "${source}: ${line}")
        endif()
      elseif(line MATCHES "^#include <(${system_headers})>" AND NOT layer STREQUAL "host")
        list(APPEND faults "${source}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "Includes that cross the layers:\n${text}")
endif()
