# Writes a manual page (section 1) from a program's own --help text, so that
# `man qbtool` says what `qbtool --help` says and the two cannot drift apart.
#
#   cmake -DPROGRAM=path -DNAME=qbtool -DSUMMARY="..." -DVERSION=0.1 -DOUT=qbtool.1 -P man_page.cmake
#
# The help text goes in unfilled, as the terminal shows it; for each command
# of a tool (a line "  WORD ..." under "Commands:") the text of
# `PROGRAM help WORD` follows under a heading of its own.
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${PROGRAM} --help
                OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed: ${status}")
endif()

# Backslashes, and lines that start with a dot or an apostrophe, are roff's.
function(man_escape text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

man_escape("${help}" body)
set(page ".TH ${NAME} 1 \"\" \"Quillbase ${VERSION}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\n${NAME} \\- ${SUMMARY}\n.SH DESCRIPTION\n.nf\n${body}.fi\n")

string(REGEX MATCH "\nCommands:\n(.*)" commands_block "${help}")
if(commands_block)
  string(REPLACE "\n" ";" lines "${CMAKE_MATCH_1}")
  set(commands_text "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^  ([a-z]+) ")
      set(command ${CMAKE_MATCH_1})
      execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${PROGRAM} help ${command}
                      OUTPUT_VARIABLE about RESULT_VARIABLE status)
      if(status EQUAL 0)
        man_escape("${about}" about)
        string(APPEND commands_text ".SS ${command}\n.nf\n${about}.fi\n")
      endif()
    endif()
  endforeach()
  if(commands_text)
    string(APPEND page ".SH COMMANDS\n${commands_text}")
  endif()
endif()
string(APPEND page ".SH SEE ALSO\nquillbase(1), qbtool(1), qbrender(1), qbgraph(1)\n")
file(WRITE ${OUT} "${page}")
