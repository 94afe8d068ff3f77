# The layer rule: no subsystem library links, or includes a header of, a
# subsystem above it.  Run as a script by the "layers" test:
#
#   cmake -DSOURCE_DIR=<project> -DLINKS=<build>/layer_links.txt -P cmake/check_layers.cmake
#
# LINKS holds one "from to" line per link between subsystem libraries, as
# the configure step wrote it (Quillbase.cmake, qb_write_layer_links).
# Every source file of a subsystem folder is read for its #include lines.
#
# Layers, lowest first.  The storage layer works on the field lists of the
# fields layer and loads the catalogue's rows, so it stands above both.  The
# field look-up of sql/lookup/ (library qb_sql_lookup) stands below the
# language, which resolves names through it; the rest of sql/ above.  The
# language's windows (language/windows/, qb_language_windows) stand on the
# desktop.
set(QB_LAYER_ORDER platform host fields catalogue storage sql_lookup language sql recordsets desktop language_windows render
    layouts dbwindows
    recordviews transfer net graphs shell)
# Upward edges allowed for now, each with what ends it (none today).
set(QB_LAYER_EXCEPTIONS "")

function(qb_layer_rank layer out)
  list(FIND QB_LAYER_ORDER ${layer} rank)
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

set(faults "")
macro(qb_check_edge from to what)
  qb_layer_rank(${from} from_rank)
  qb_layer_rank(${to} to_rank)
  if(from_rank GREATER_EQUAL 0 AND to_rank GREATER from_rank)
    list(FIND QB_LAYER_EXCEPTIONS "${from}>${to}" allowed)
    if(allowed LESS 0)
      list(APPEND faults "${what}")
    endif()
  endif()
endmacro()

if(NOT SOURCE_DIR OR NOT LINKS)
  message(FATAL_ERROR "check_layers.cmake needs SOURCE_DIR and LINKS")
endif()

file(STRINGS ${LINKS} edges)
if(NOT edges)
  message(FATAL_ERROR "no links between subsystem libraries in ${LINKS}")
endif()
foreach(edge ${edges})
  string(REPLACE " " ";" pair "${edge}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  qb_check_edge(${from} ${to} "qb_${from} links qb_${to}")
endforeach()

# The layer of a folder below the project, and of the folder an include names.
function(qb_folder_layer path out)
  if(path MATCHES "^sql/lookup/")
    set(${out} sql_lookup PARENT_SCOPE)
  elseif(path MATCHES "^language/windows/")
    set(${out} language_windows PARENT_SCOPE)
  else()
    string(REGEX REPLACE "^([a-z_]+)/.*" "\\1" layer "${path}")
    set(${out} ${layer} PARENT_SCOPE)
  endif()
endfunction()

foreach(top ${QB_LAYER_ORDER})
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${top}/*.cpp ${SOURCE_DIR}/${top}/*.h)
  foreach(source ${sources})
    file(RELATIVE_PATH where ${SOURCE_DIR} ${source})
    qb_folder_layer("${where}" layer)
    file(STRINGS ${source} includes REGEX "^#include \"[a-z_]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"(.*)\".*" "\\1" included "${line}")
      qb_folder_layer("${included}" to)
      qb_check_edge(${layer} ${to} "${where} includes ${included}")
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "layers above are reached from below:\n  ${text}")
endif()
list(LENGTH edges count)
message(STATUS "layers: ${count} links and every include point down")
