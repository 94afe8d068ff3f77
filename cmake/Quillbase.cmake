# Tests print to PDF files: a print server of the machine's (a desktop's
# CUPS with a default printer) must not take their pages.  The client
# library asks the server this names, which is not there.
set(QB_TEST_NO_PRINTERS "CUPS_SERVER=/nonexistent/quillbase-tests/cups.sock")

# Helpers shared by every subsystem folder.
#
# qb_folder_sources(OUT DIR [APART sub...])
#   The .cpp files of DIR and of its subfolders (a folder is split by job
#   into subfolders, one library still), except those of a subfolder that
#   another library builds: one with a CMakeLists.txt of its own, or one
#   named after APART.
function(qb_folder_sources out dir)
  cmake_parse_arguments(ARG "" "" "APART" ${ARGN})
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${dir}/*.cpp)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${dir}/*/CMakeLists.txt)
  set(apart "")
  foreach(list ${lists})
    get_filename_component(sub ${list} DIRECTORY)
    list(APPEND apart ${sub})
  endforeach()
  foreach(sub ${ARG_APART})
    list(APPEND apart ${dir}/${sub})
  endforeach()
  foreach(sub ${apart})
    set(kept "")
    foreach(src ${all})
      string(FIND "${src}" "${sub}/" at)
      if(NOT at EQUAL 0)
        list(APPEND kept ${src})
      endif()
    endforeach()
    set(all ${kept})
  endforeach()
  # In the order of their file names, whatever their subfolder: files share
  # unity batches with the same neighbours whether a folder is split or not.
  set(keyed "")
  foreach(src ${all})
    get_filename_component(leaf ${src} NAME)
    list(APPEND keyed "${leaf}|${src}")
  endforeach()
  list(SORT keyed)
  list(TRANSFORM keyed REPLACE "^[^|]*\\|" "")
  set(${out} ${keyed} PARENT_SCOPE)
endfunction()

# qb_subsystem(NAME DEPENDS a b c [APART sub...])
#   Builds every .cpp file of the calling folder and its subfolders (but
#   those APART, which another library of the folder builds) into the
#   static library qb_NAME.  Includes are written from the project root
#   ("host/base/error.h").
function(qb_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;SOURCES;APART" ${ARGN})
  qb_folder_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR} APART ${ARG_APART})
  # Files also given as SOURCES (in an order of the folder's own) once.
  if(srcs AND ARG_SOURCES)
    list(REMOVE_ITEM srcs ${ARG_SOURCES})
  endif()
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
#   also shows a file that forgot one of its own includes.  Without HEADERS
#   the target shares one precompiled header with every other such target
#   of its kind (qb_share_precompiled_std, once all are defined).
function(qb_precompile_std target)
  if(NOT QB_PCH)
    return()
  endif()
  if(ARGN)
    target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/precompiled_std.h ${ARGN})
  else()
    set_property(GLOBAL APPEND PROPERTY QB_STD_PCH_USERS ${target})
  endif()
endfunction()

# qb_uses_qt(TARGET OUT)
#   Whether TARGET compiles with Qt's settings: whether Qt is among its own
#   links or the public links of those, all the way down.
function(qb_uses_qt target out)
  qb_links(${target} "^Qt6::" uses)
  set(${out} ${uses} PARENT_SCOPE)
endfunction()

# qb_links(TARGET REGEX OUT)
#   Whether TARGET links a library whose name matches REGEX, itself or
#   through the public links of what it links, all the way down.
function(qb_links target regex out)
  set(seen "")
  get_target_property(todo ${target} LINK_LIBRARIES)
  set(found OFF)
  while(todo)
    list(POP_FRONT todo t)
    # A link given on a condition known when configuring: $<$<BOOL:ON>:lib>.
    if(t MATCHES "^\\$<\\$<BOOL:([^>]*)>:(.*)>$")
      if(NOT CMAKE_MATCH_1)
        continue()
      endif()
      set(t ${CMAKE_MATCH_2})
    endif()
    if(t STREQUAL "" OR t IN_LIST seen OR t MATCHES "^\\$<LINK_ONLY:")
      continue()
    endif()
    list(APPEND seen ${t})
    if(t MATCHES "${regex}")
      set(found ON)
      break()
    endif()
    if(TARGET ${t})
      get_target_property(more ${t} INTERFACE_LINK_LIBRARIES)
      if(more)
        list(APPEND todo ${more})
      endif()
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# qb_share_precompiled_std()
#   Called once every library and tool is defined.  The precompiled
#   standard headers were built once per library, and most of them are the
#   same bytes: a precompiled header is used only under the settings it was
#   made with, and there are two kinds of those, the engine's and those of
#   the parts over Qt (its definitions, -fPIC).  So each kind has one,
#   built once, which its targets reuse.
function(qb_share_precompiled_std)
  get_property(users GLOBAL PROPERTY QB_STD_PCH_USERS)
  foreach(target ${users})
    qb_uses_qt(${target} qt)
    if(qt)
      set(kind qb_std_pch_qt)
    else()
      set(kind qb_std_pch)
    endif()
    if(NOT TARGET ${kind})
      add_library(${kind} OBJECT ${PROJECT_SOURCE_DIR}/cmake/precompiled_std.cpp)
      target_precompile_headers(${kind} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/precompiled_std.h)
      if(qt)
        target_link_libraries(${kind} PRIVATE Qt6::Core)
      endif()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${kind})
  endforeach()
endfunction()

# qb_test(NAME DEPENDS libs... [SHUFFLE_FILTER gtest-filter]
#         [COST seconds] [SANITIZED_COST seconds])
#   One GoogleTest executable per subsystem, from tests/NAME/*.cpp and its
#   subfolders' (those without a CMakeLists.txt of their own), run by
#   CTest as a single test so that its fixtures are set up once, and again
#   shuffled as NAME_shuffled.  COST (SANITIZED_COST in the sanitizer tree)
#   is about how long the program runs: see qb_test_cost.
set(QB_SHUFFLE_SEED 2027 CACHE STRING "Seed of the shuffled test runs (0: a new one each run)")

function(qb_test name)
  cmake_parse_arguments(ARG "" "SHUFFLE_FILTER;COST;SANITIZED_COST" "DEPENDS;ENVIRONMENT" ${ARGN})
  qb_folder_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR})
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gtest_main)
  # The folder's own helpers ("tree_support.h") serve the tests of its
  # subfolders too.
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  # Qt's "slots" and "signals" words would clash with the engine's names
  # once files share a unity batch.
  target_compile_definitions(test_${name} PRIVATE QT_NO_KEYWORDS
    QB_TEST_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
    QB_TEST_TMP="${PROJECT_BINARY_DIR}/test-tmp")
  # Test code is compiled without optimisation and over one precompiled
  # GoogleTest header, shared by every test program (tests/CMakeLists.txt):
  # most of a test file's build time went into parsing the framework and
  # optimising its macros, and the code under test keeps its libraries'
  # optimisation.  -fPIC, which Qt asks of the programs that use it, for
  # all of them: a precompiled header serves only code compiled as it was.
  target_compile_options(test_${name} PRIVATE -O0 -fPIC)
  # Batches of test files compile as one unit: each unit's own fixed cost
  # (the precompiled header, GoogleTest's instantiations) was most of the
  # test build, a quarter less with sixteen files a unit than with eight.
  # tests/support/file_namespace.h keeps their helpers apart.
  set_target_properties(test_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16
    UNITY_BUILD_UNIQUE_ID QB_FILE_NS)
  target_precompile_headers(test_${name} REUSE_FROM qb_test_pch)
  add_test(NAME ${name} COMMAND test_${name})
  # A profile folder of the test program's own, so that no test reads or
  # changes the settings of the person running them; and no print server,
  # so that printing goes to a PDF file whatever printers the machine has.
  set(env "QT_QPA_PLATFORM=offscreen;QB_CHECK_KEPT_ITEMS=1;XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/test-tmp/${name}-config;${QB_TEST_NO_PRINTERS}")
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${env};${ARG_ENVIRONMENT}"
    LABELS unit RESOURCE_LOCK test_${name})
  if(QB_SANITIZE)
    qb_test_cost(${name} ${ARG_SANITIZED_COST})
  else()
    qb_test_cost(${name} ${ARG_COST})
  endif()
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
    qb_test_cost(${name}_shuffled ${ARG_COST})
  endif()
endfunction()

# qb_test_cost(TEST [SECONDS])
#   How long TEST runs, about, on an unloaded core.  CTest starts the
#   costliest tests first, but learns their costs only from a run in the
#   same tree: in a fresh tree (CI) every test costs the same, and a long
#   one that happened to be declared late ran alone at the end while the
#   other cores idled.  Given to the few long test programs only.
function(qb_test_cost test)
  if(ARGN)
    set_tests_properties(${test} PROPERTIES COST ${ARGN})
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

# qb_install_program(TARGET SUMMARY)
#   Installs a command-line program into the binaries folder with its
#   manual page, written from its own --help by cmake/man_page.cmake.  Only
#   the plain tree installs: the sanitizer tree's programs are for tests.
function(qb_install_program target summary)
  if(QB_SANITIZE)
    return()
  endif()
  include(GNUInstallDirs)
  set(page ${PROJECT_BINARY_DIR}/man/${target}.1)
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DNAME=${target} "-DSUMMARY=${summary}"
            -DVERSION=${PROJECT_VERSION} -DOUT=${page} -P ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
    DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
    COMMENT "Writing the manual page of ${target}")
  add_custom_target(${target}_man ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# qb_give_window_system(DIR...)
#   Called once every program is defined.  The libraries reach the window
#   system through the platform's table (platform/window_system_calls.h),
#   which a program fills at start-up; the tests, benchmarks and fuzz
#   targets of DIR (and its folders) that link the desktop or anything above
#   it get the Qt half filled in before main (qb_platform_qt_start), as the
#   program has it, so that they draw and open windows as it does.
function(qb_give_window_system)
  if(NOT TARGET qb_platform_qt_start)
    return()
  endif()
  set(dirs ${ARGN})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(NOT type STREQUAL "EXECUTABLE")
        continue()
      endif()
      qb_links(${target} "^qb_(desktop|platform_qt)$" draws)
      if(draws)
        target_link_libraries(${target} PRIVATE qb_platform_qt_start)
      endif()
    endforeach()
  endwhile()
endfunction()
