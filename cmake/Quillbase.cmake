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
#   Compiles a library's files in batches of eight, each batch as one unit:
#   most of a file's build time went into loading the precompiled headers,
#   once per file.  Files of one library therefore share a unit with their
#   neighbours: a helper private to a file needs a name no other file of the
#   library uses (or one shared header), and a file may not leave macros or
#   using-directives behind.  -DQB_UNITY=OFF builds file by file;
#   -DQB_UNITY_BATCH=0 builds each library as one unit, which shows every
#   clash of private names at once, whatever the batches.
include(${CMAKE_CURRENT_LIST_DIR}/unity_alone.cmake)
function(qb_unity_batches)
  if(QB_UNITY)
    foreach(target ${ARGN})
      get_target_property(srcs ${target} SOURCES)
      foreach(src ${srcs})
        cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE abs)
        cmake_path(RELATIVE_PATH abs BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE rel)
        if(rel IN_LIST QB_UNITY_ALONE)
          set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endforeach()
    endforeach()
    set_target_properties(${ARGN} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QB_UNITY_BATCH})
  endif()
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
  # Batches of test files compile as one unit: each file's own fixed cost
  # (the precompiled header, GoogleTest's instantiations) was most of the
  # test build.  tests/support/file_namespace.h keeps their helpers apart.
  set_target_properties(test_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8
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
