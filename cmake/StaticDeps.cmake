# Libraries linked from their static archives where the system has them (their -dev packages
# install both). A command such as `quillo plan` is over in a tenth of a second, and every shared
# library costs each start its loading and symbol binding: these four, linked statically, start
# quillo 2 to 3 ms sooner on a 15-processor machine. The others have no archive here (fmt, libzip,
# cpp-httplib) or stay shared on purpose: OpenSSL, which libcurl loads as well.

# quillo_prefer_static(<name> <shared target> <archive names...>): an interface target <name>
# that links lib<archive>.a for every archive named when all of them exist, else <shared target>.
function(quillo_prefer_static name shared)
  set(archives "")
  foreach(lib IN LISTS ARGN)
    find_library(QUILLO_STATIC_${lib} NAMES lib${lib}.a)
    if(NOT QUILLO_STATIC_${lib})
      set(archives "")
      break()
    endif()
    list(APPEND archives ${QUILLO_STATIC_${lib}})
  endforeach()
  add_library(${name} INTERFACE)
  if(archives)
    target_link_libraries(${name} INTERFACE ${archives})
    target_include_directories(${name} SYSTEM INTERFACE
      $<TARGET_PROPERTY:${shared},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_options(${name} INTERFACE $<TARGET_PROPERTY:${shared},INTERFACE_COMPILE_OPTIONS>)
  else()
    target_link_libraries(${name} INTERFACE ${shared})
  endif()
endfunction()

set(Protobuf_USE_STATIC_LIBS ON)
find_package(Protobuf REQUIRED)
find_package(ZLIB REQUIRED)  # the static protobuf reads and writes gzip streams
set_property(TARGET protobuf::libprotobuf APPEND PROPERTY INTERFACE_LINK_LIBRARIES
  ZLIB::ZLIB Threads::Threads)

pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
quillo_prefer_static(quillo_brotli PkgConfig::BROTLI brotlienc brotlidec brotlicommon)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
quillo_prefer_static(quillo_re2 PkgConfig::RE2 re2)
target_link_libraries(quillo_re2 INTERFACE Threads::Threads)
find_library(UNISTRING_LIBRARY unistring REQUIRED)
add_library(quillo_unistring_shared INTERFACE)
target_link_libraries(quillo_unistring_shared INTERFACE ${UNISTRING_LIBRARY})
quillo_prefer_static(quillo_unistring quillo_unistring_shared unistring)
