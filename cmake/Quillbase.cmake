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
endfunction()

# qb_test(NAME DEPENDS libs...)
#   One GoogleTest executable per subsystem, from tests/NAME/*.cpp, run by
#   CTest as a single test so that its fixtures are set up once.
function(qb_test name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;ENVIRONMENT" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gtest_main)
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(test_${name} PRIVATE
    QB_TEST_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
    QB_TEST_TMP="${PROJECT_BINARY_DIR}/test-tmp")
  add_test(NAME ${name} COMMAND test_${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENVIRONMENT}"
    LABELS unit)
endfunction()
