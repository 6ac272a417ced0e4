# Helpers shared by every folder's CMakeLists.txt.

# qvox_library(<target> [GUI] [DEPS <libs>...] [SOURCES <extra>...])
# Builds a static library from every .cpp of the calling folder (subfolders are
# their own libraries). Headers are included as "folder/File.h" from src/.
function(qvox_library target)
  cmake_parse_arguments(ARG "GUI" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
                                   ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${target} STATIC ${srcs} ${hdrs} ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# qvox_test_suite(<label> [DEPS <libs>...] [SOURCES <extra>...])
# One test program per tests/ folder, from its *_test.cpp files; every test in
# it carries the CTest label <label>.
function(qvox_test_suite label)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  string(REPLACE "/" "_" name "${label}")
  set(exe qvox_tests_${name})
  add_executable(${exe} ${srcs} ${ARG_SOURCES})
  target_link_libraries(${exe} PRIVATE ${ARG_DEPS} qvox_testsupport GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${exe}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${label} TIMEOUT 300
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# qvox_fuzzer(<name> <source> DEPS <libs>...)
function(qvox_fuzzer name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(fuzz_${name} ${source})
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
endfunction()
