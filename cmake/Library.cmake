# quillo_library(NAME name [DEPS ...] [TEST_DEPS ...] [EXCLUDE file.cc ...])
# builds every .cc of the calling folder except *_test.cc and the EXCLUDE files into one static
# library, and every *_test.cc into one GoogleTest binary named name_test.

function(quillo_library)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;TEST_DEPS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  foreach(f IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
  add_library(${ARG_NAME} STATIC ${sources})
  target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/src)
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS} nlohmann_json::nlohmann_json fmt::fmt
                        PRIVATE quillo_warnings)
  if(tests)
    add_executable(${ARG_NAME}_test ${tests})
    target_link_libraries(${ARG_NAME}_test PRIVATE ${ARG_NAME} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main quillo_warnings)
    gtest_discover_tests(${ARG_NAME}_test DISCOVERY_TIMEOUT 30)
  endif()
endfunction()
