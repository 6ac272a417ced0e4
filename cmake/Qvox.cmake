# Helpers shared by every folder's CMakeLists.txt.

# The position of a path below src/ in QVOX_LAYERS (the longest layer that is
# a prefix of it); -1 when it lies in none.
function(_qvox_layer_rank path out)
  set(rank -1)
  set(best 0)
  set(index 0)
  foreach(layer IN LISTS QVOX_LAYERS)
    string(LENGTH "${layer}" length)
    if((path STREQUAL layer OR path MATCHES "^${layer}/") AND length GREATER best)
      set(rank ${index})
      set(best ${length})
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

# Moc runs only for targets that use Qt: it costs time on every other one.
function(_qvox_automoc target gui deps)
  foreach(dep IN LISTS deps)
    if(dep MATCHES "^Qt6::")
      set(gui ON)
    endif()
  endforeach()
  if(gui)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()
endfunction()

# qvox_library(<target> [GUI] [SUBDIRS <dirs>...] [DEPS <libs>...] [SOURCES <extra>...])
# Builds a static library from every .cpp of the calling folder and of the
# subfolders named in SUBDIRS, which group the parts of one library; any other
# subfolder is a library of its own. Headers are included as
# "folder/File.h" or "folder/sub/File.h" from src/.
function(qvox_library target)
  cmake_parse_arguments(ARG "GUI" "" "SUBDIRS;DEPS;SOURCES" ${ARGN})
  set(srcs "")
  set(hdrs "")
  foreach(dir IN ITEMS . LISTS ARG_SUBDIRS)
    file(GLOB dir_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp
                                         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c)
    file(GLOB dir_hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND srcs ${dir_srcs})
    list(APPEND hdrs ${dir_hdrs})
  endforeach()
  add_library(${target} STATIC ${srcs} ${hdrs} ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  _qvox_automoc(${target} "${ARG_GUI}" "${ARG_DEPS}")

  # A library links only layers below it (or its own): qvox_model is
  # src/model, qvox_platform_gui belongs to src/platform.
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  _qvox_layer_rank("${folder}" own)
  foreach(dep IN LISTS ARG_DEPS)
    if(dep MATCHES "^qvox_(.+)$")
      string(REGEX REPLACE "_gui$" "" layer "${CMAKE_MATCH_1}")
      string(REPLACE "_" "/" layer "${layer}")
      _qvox_layer_rank("${layer}" rank)
      if(rank GREATER own)
        message(FATAL_ERROR "${target} (src/${folder}) links ${dep}, a layer above it (order: ${QVOX_LAYERS})")
      endif()
    endif()
  endforeach()
endfunction()

# qvox_plugin(<name> DATA <symbol> DEPS <libs>...)
# A messenger plug-in library <name>.so: the frame's exports (in
# src/plugins/common/exports) over the MessengerPlugin <symbol> of the static
# libraries in DEPS. Only the three exports are visible. Built into the
# "plugins" folder beside the program in the build tree (QVOX_PLUGIN_BUILD_DIR)
# and installed to <prefix>/lib/qvox/plugins, where the plug-in host looks.
set(QVOX_PLUGIN_BUILD_DIR ${PROJECT_BINARY_DIR}/src/app/plugins)
function(qvox_plugin name)
  cmake_parse_arguments(ARG "" "DATA" "DEPS" ${ARGN})
  set(exports ${PROJECT_SOURCE_DIR}/src/plugins/common/exports)
  add_library(${name} MODULE ${exports}/PluginExports.cpp)
  target_compile_definitions(${name} PRIVATE QVOX_PLUGIN_DATA=${ARG_DATA})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE "LINKER:--version-script=${exports}/PluginExports.map")
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                        LINK_DEPENDS ${exports}/PluginExports.map
                        LIBRARY_OUTPUT_DIRECTORY ${QVOX_PLUGIN_BUILD_DIR})
  install(TARGETS ${name} LIBRARY DESTINATION lib/qvox/plugins)
endfunction()

# qvox_test_suite(<label> [QT [HIDPI]] [NAME <name>] [DEPS <libs>...] [SOURCES <extra>...])
# One test program per tests/ folder, from its *_test.cpp files; every test in
# it carries the CTest label <label>. NAME names the program when several
# folders share a label (default: the label). QT: main() creates a QApplication
# (offscreen unless QT_QPA_PLATFORM says otherwise). HIDPI: every test runs a
# second time at QT_SCALE_FACTOR=2, its name ending in "@2x".
function(qvox_test_suite label)
  cmake_parse_arguments(ARG "QT;HIDPI" "NAME" "DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(ARG_NAME)
    set(name "${ARG_NAME}")
  else()
    string(REPLACE "/" "_" name "${label}")
  endif()
  set(exe qvox_tests_${name})
  add_executable(${exe} ${srcs} ${ARG_SOURCES})
  if(ARG_QT)
    set(main qvox_testmain_qt)
  else()
    set(main GTest::gtest_main)
  endif()
  target_link_libraries(${exe} PRIVATE ${ARG_DEPS} qvox_testsupport GTest::gmock ${main})
  _qvox_automoc(${exe} "${ARG_QT}" "${ARG_DEPS}")
  gtest_discover_tests(${exe}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${label} TIMEOUT 300
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  if(ARG_HIDPI)
    gtest_discover_tests(${exe}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_SUFFIX "@2x"
      TEST_LIST ${exe}_TESTS_2X
      PROPERTIES LABELS ${label} TIMEOUT 300 ENVIRONMENT QT_SCALE_FACTOR=2
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
endfunction()

# qvox_fuzzer(<name> <source> DEPS <libs>...)
# Makes fuzz_<name>; the target qvox_fuzzers builds them all. Seed inputs go
# in fuzz/corpus/<name>/ (.ci/run runs each target briefly over them).
function(qvox_fuzzer name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(NOT TARGET qvox_fuzzers)
    add_custom_target(qvox_fuzzers)
  endif()
  add_executable(fuzz_${name} ${source})
  add_dependencies(qvox_fuzzers fuzz_${name})
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# qvox_embed_resources(<target> <file>...)
# Compiles files of resources/ into <target> as byte arrays. The program finds
# each by its path relative to resources/ ("lang/en.txt") through
# FindEmbeddedResource (foundation/text/Resources.h). Relative file names are taken
# from resources/. Pure CMake: the table is generated at build time by
# cmake/EmbedResources.cmake and regenerated when a file changes.
set(QVOX_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedResources.cmake)
function(qvox_embed_resources target)
  set(root ${PROJECT_SOURCE_DIR}/resources)
  set(names "")
  set(paths "")
  foreach(file IN LISTS ARGN)
    get_filename_component(path ${file} ABSOLUTE BASE_DIR ${root})
    file(RELATIVE_PATH name ${root} ${path})
    if(name MATCHES "^\\.\\./")
      message(FATAL_ERROR "qvox_embed_resources: ${file} is not under ${root}")
    endif()
    list(APPEND names ${name})
    list(APPEND paths ${path})
  endforeach()
  string(MAKE_C_IDENTIFIER "qvox_resources_${target}" symbol)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  string(REPLACE ";" "|" joined "${names}")
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${out} -DSYMBOL=${symbol} -DROOT=${root} -DNAMES=${joined}
            -P ${QVOX_EMBED_SCRIPT}
    DEPENDS ${paths} ${QVOX_EMBED_SCRIPT}
    COMMENT "Embedding resources into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  # The table registers itself at start-up; make every program that links the
  # library pull it in although nothing refers to it by name.
  target_link_options(${target} INTERFACE "LINKER:--undefined=${symbol}")
endfunction()
