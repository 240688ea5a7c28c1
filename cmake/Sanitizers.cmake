# Builds instrumented for finding faults: QUILLO_SANITIZE names the sanitizers
# ("address,undefined" or "thread") applied to every target, QUILLO_FUZZ adds the coverage
# instrumentation libFuzzer needs and the targets in fuzz/ (clang only).
set(QUILLO_SANITIZE "" CACHE STRING "Sanitizers for every target: address,undefined or thread")
option(QUILLO_FUZZ "Build the libFuzzer targets in fuzz/ (clang only)" OFF)

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Clang before 19 announces an older concepts level than libstdc++'s <expected> asks for,
  # although from 16 on it has what the header needs; without this std::expected is hidden.
  include(CheckCXXSourceCompiles)
  check_cxx_source_compiles("#include <expected>\nint main() { std::expected<int, int> e = 1; return *e; }"
                            QUILLO_HAVE_EXPECTED)
  if(NOT QUILLO_HAVE_EXPECTED)
    if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
      message(FATAL_ERROR "clang ${CMAKE_CXX_COMPILER_VERSION} cannot build std::expected; use clang 16 or later")
    endif()
    add_compile_options(-Wno-macro-redefined -D__cpp_concepts=202002L)
  endif()
endif()

if(QUILLO_SANITIZE)
  add_compile_options(-fsanitize=${QUILLO_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QUILLO_SANITIZE})
  # The program then ends by the normal way out, which runs the leak check (base/process_end.h).
  add_compile_definitions(QUILLO_SANITIZED=1)
  if(QUILLO_SANITIZE MATCHES "thread")
    # ThreadSanitizer takes every file descriptor for the process's (sitepack/scan.cc).
    add_compile_definitions(QUILLO_THREAD_SANITIZED=1)
  endif()
endif()

if(QUILLO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUILLO_FUZZ needs clang (libFuzzer); configure with CMAKE_CXX_COMPILER=clang++-16")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
