# One interface target that every target of ours links, so the warning policy lives in one place.
add_library(quillo_warnings INTERFACE)
target_compile_options(quillo_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
  -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough -Wformat=2)
if(QUILLO_WERROR)
  target_compile_options(quillo_warnings INTERFACE -Werror)
endif()
