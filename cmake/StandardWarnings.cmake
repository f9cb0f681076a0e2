# One interface target carries the warning and sanitizer flags, so that the
# library, the executable, the tests and the benchmarks are all built alike.
add_library(nudgit_options INTERFACE)

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(nudgit_options INTERFACE -Wall -Wextra -Wpedantic)
  # The walls' geometry must round alike on every processor: no fused
  # multiply-add where the compiler would choose one.
  target_compile_options(nudgit_options INTERFACE -ffp-contract=off)
  if(NUDGIT_WERROR)
    target_compile_options(nudgit_options INTERFACE -Werror)
  endif()
  if(NUDGIT_SANITIZE)
    target_compile_options(nudgit_options INTERFACE
      -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(nudgit_options INTERFACE -fsanitize=address,undefined)
  endif()
endif()
