# A command-line tool loads no window system: no Qt, no X, no GL, nothing
# of what only drawing and windows need.  Each call then starts in about
# the time the engine itself takes, not the time the window system's
# libraries take to load and fault in.
#   cmake -DPROGRAM=path -P no_window_system_check.cmake
find_program(LDD ldd)
if(NOT LDD)
  message(FATAL_ERROR "ldd is needed to list what ${PROGRAM} loads")
endif()
execute_process(COMMAND ${LDD} ${PROGRAM} OUTPUT_VARIABLE loaded RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR loaded STREQUAL "")
  message(FATAL_ERROR "ldd could not list what ${PROGRAM} loads (${status})")
endif()
string(REPLACE "\n" ";" lines "${loaded}")
set(wrong "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  string(REGEX REPLACE " .*" "" name "${line}")
  string(TOLOWER "${name}" lower)
  if(lower MATCHES "qt|libx11|libxcb|libgl|libegl|libfontconfig|libfreetype|libdbus|libicu")
    string(APPEND wrong "\n  ${name}")
  endif()
endforeach()
if(wrong)
  message(FATAL_ERROR "${PROGRAM} loads window-system libraries:${wrong}")
endif()
message(STATUS "${PROGRAM} loads no window system")
