# Helpers shared by every subsystem folder.
#
# qb_subsystem(NAME DEPENDS a b c)
#   Builds every .cpp file of the calling folder into the static library
#   qb_NAME.  Includes are written from the project root ("host/error.h").
function(qb_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(qb_${name} STATIC ${srcs} ${ARG_SOURCES})
  target_include_directories(qb_${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(qb_${name} PUBLIC ${ARG_DEPENDS})
  qb_precompile_std(qb_${name})
  qb_sanitizer_on_demand(qb_${name})
  qb_unity_batches(qb_${name})
endfunction()

# qb_unity_batches(TARGET...)
#   Compiles a library's files in batches of QB_UNITY_BATCH (sixteen), each
#   batch as one unit: most of a file's build time went into loading the
#   precompiled headers and parsing the headers after them, once per unit.
#   Files of one library therefore share a unit with their neighbours: a
#   helper private to a file needs a name no other file of the library uses
#   (or one shared header), and a file may not leave macros or
#   using-directives behind.  A file that does clash with another is listed
#   in cmake/unity_alone.cmake with a set number: files of one set share
#   units only with each other, and two files that clash are never in one
#   set.  -DQB_UNITY=OFF builds file by file; -DQB_UNITY_BATCH=0 builds
#   each library's unlisted files as one unit (and each set as one), which
#   shows every clash of private names at once, whatever the batches.
include(${CMAKE_CURRENT_LIST_DIR}/unity_alone.cmake)
foreach(entry ${QB_UNITY_SETS})
  if(NOT entry MATCHES "^(.*):([1-9][0-9]*)$")
    message(FATAL_ERROR "cmake/unity_alone.cmake: '${entry}' is not FILE:SET")
  endif()
  string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_1}" key)
  set(QB_UNITY_SET_${key} ${CMAKE_MATCH_2})
endforeach()
function(qb_unity_batches)
  if(NOT QB_UNITY)
    return()
  endif()
  foreach(target ${ARGN})
    get_target_property(srcs ${target} SOURCES)
    foreach(src ${srcs})
      if(NOT src MATCHES "\\.(cpp|cxx|cc|c)$")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE abs)
      cmake_path(RELATIVE_PATH abs BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE rel)
      if(rel IN_LIST QB_UNITY_ALONE)
        set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        continue()
      endif()
      # The file's set: 0 for the files that clash with none.
      string(MAKE_C_IDENTIFIER "${rel}" key)
      set(kind 0)
      if(DEFINED QB_UNITY_SET_${key})
        set(kind ${QB_UNITY_SET_${key}})
      endif()
      # The next place in that kind's batches.
      set(n 0)
      if(DEFINED count_${target}_${kind})
        set(n ${count_${target}_${kind}})
      endif()
      math(EXPR next "${n} + 1")
      set(count_${target}_${kind} ${next})
      set(batch 0)
      if(QB_UNITY_BATCH GREATER 0)
        math(EXPR batch "${n} / ${QB_UNITY_BATCH}")
      endif()
      set_source_files_properties(${src} PROPERTIES UNITY_GROUP "set${kind}_batch${batch}")
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  endforeach()
endfunction()

# qb_sanitizer_on_demand(TARGET...)
#   The sanitizer tree runs the engine's tests and the fuzz targets: there a
#   library or program is built only when one of those needs it.
function(qb_sanitizer_on_demand)
  if(QB_SANITIZE)
    set_target_properties(${ARGN} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# qb_precompile_std(TARGET [HEADERS...])
#   Compiles the common standard headers (and any HEADERS given) once for
#   TARGET instead of once per source file.  Off with -DQB_PCH=OFF, which
#   also shows a file that forgot one of its own includes.
function(qb_precompile_std target)
  if(QB_PCH)
    target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/precompiled_std.h ${ARGN})
  endif()
endfunction()

# qb_test(NAME DEPENDS libs... [SHUFFLE_FILTER gtest-filter])
#   One GoogleTest executable per subsystem, from tests/NAME/*.cpp, run by
#   CTest as a single test so that its fixtures are set up once, and again
#   shuffled as NAME_shuffled.
set(QB_SHUFFLE_SEED 2027 CACHE STRING "Seed of the shuffled test runs (0: a new one each run)")

function(qb_test name)
  cmake_parse_arguments(ARG "" "SHUFFLE_FILTER" "DEPENDS;ENVIRONMENT" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gtest_main)
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # Qt's "slots" and "signals" words would clash with the engine's names
  # once files share a unity batch.
  target_compile_definitions(test_${name} PRIVATE QT_NO_KEYWORDS
    QB_TEST_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
    QB_TEST_TMP="${PROJECT_BINARY_DIR}/test-tmp")
  # Test code is compiled without optimisation and over one precompiled
  # GoogleTest header: most of a test file's build time went into parsing
  # the framework and optimising its macros, and the code under test keeps
  # its libraries' optimisation.
  target_compile_options(test_${name} PRIVATE -O0)
  # Batches of test files compile as one unit: each unit's own fixed cost
  # (the precompiled header, GoogleTest's instantiations) was most of the
  # test build, a quarter less with sixteen files a unit than with eight.
  # tests/support/file_namespace.h keeps their helpers apart.
  set_target_properties(test_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16
    UNITY_BUILD_UNIQUE_ID QB_FILE_NS)
  target_precompile_headers(test_${name} PRIVATE
    ${PROJECT_SOURCE_DIR}/tests/support/file_namespace.h <gtest/gtest.h> <string> <vector> <cstring> <cstdint> <fstream> <map> <memory> <functional>)
  add_test(NAME ${name} COMMAND test_${name})
  # A profile folder of the test program's own, so that no test reads or
  # changes the settings of the person running them.
  set(env "QT_QPA_PLATFORM=offscreen;QB_CHECK_KEPT_ITEMS=1;XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/test-tmp/${name}-config")
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${env};${ARG_ENVIRONMENT}"
    LABELS unit RESOURCE_LOCK test_${name})
  # Once more in a random order (the seed is printed), so that no test
  # leans on another's leftovers; the sanitizer tree runs each once.
  if(NOT QB_SANITIZE)
    # SHUFFLE_FILTER leaves out tests known to lean on the order (each
    # named beside its qb_test call, with why).
    set(filter)
    if(ARG_SHUFFLE_FILTER)
      set(filter --gtest_filter=${ARG_SHUFFLE_FILTER})
    endif()
    # A fixed seed by default, so that a build passes or fails the same way
    # on every machine; -DQB_SHUFFLE_SEED=0 draws a new order on each run.
    add_test(NAME ${name}_shuffled COMMAND test_${name} --gtest_shuffle --gtest_random_seed=${QB_SHUFFLE_SEED} ${filter})
    # The two runs share their temporary files' names: never at once.
    set_tests_properties(${name}_shuffled PROPERTIES
      ENVIRONMENT "${env};${ARG_ENVIRONMENT}"
      LABELS unit RESOURCE_LOCK test_${name})
  endif()
endfunction()

# qb_write_layer_links(FILE)
#   Writes every link between subsystem libraries (qb_platform_qt counts as
#   the platform) as "from to" lines, for cmake/check_layers.cmake.
function(qb_write_layer_links file)
  set(lines "")
  foreach(layer ${QB_SUBSYSTEMS})
    foreach(target qb_${layer} qb_${layer}_qt)
      if(NOT TARGET ${target})
        continue()
      endif()
      get_target_property(links ${target} LINK_LIBRARIES)
      foreach(link ${links})
        if(link MATCHES "^qb_([a-z]+)(_qt)?$")
          set(to ${CMAKE_MATCH_1})
          if(NOT to STREQUAL layer)
            string(APPEND lines "${layer} ${to}\n")
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()
  file(WRITE ${file} "${lines}")
endfunction()
