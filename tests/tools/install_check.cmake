# Installs the plain tree into a fresh folder (DESTDIR) as a packager would,
# and checks that a user finds each piece where Debian puts it: the programs
# on the path, their manual pages, the desktop entry, the file types with
# the database's magic bytes, the icons and the documentation.
#   cmake -DBUILD=dir -DDEST=dir -P install_check.cmake
file(REMOVE_RECURSE ${DEST})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${DEST} ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
set(root ${DEST}/usr)
set(expected
  bin/quillbase bin/qbtool bin/qbrender bin/qbgraph
  lib/quillbase/quillbase lib/quillbase/Defaults/Default.qb1 lib/quillbase/Examples/Contacts.qbt
  share/man/man1/quillbase.1 share/man/man1/qbtool.1 share/man/man1/qbrender.1 share/man/man1/qbgraph.1
  share/applications/quillbase.desktop share/mime/packages/quillbase.xml
  share/icons/hicolor/32x32/apps/quillbase.png
  share/doc/quillbase/README.md share/doc/quillbase/user-guide.md share/doc/quillbase/sql.md)
foreach(path IN LISTS expected)
  if(NOT EXISTS ${root}/${path})
    message(FATAL_ERROR "not installed: /usr/${path}")
  endif()
endforeach()
# Each manual page is the program's own help, with every command of a tool.
foreach(program quillbase qbtool qbrender qbgraph)
  file(READ ${root}/share/man/man1/${program}.1 page)
  if(NOT page MATCHES "^\\.TH ${program} 1" OR NOT page MATCHES "Usage: ${program}")
    message(FATAL_ERROR "${program}.1 is not the program's help")
  endif()
endforeach()
file(READ ${root}/share/man/man1/qbtool.1 page)
foreach(command import export sql check serve)
  if(NOT page MATCHES "\n\\.SS ${command}\n")
    message(FATAL_ERROR "qbtool.1 lacks the command ${command}")
  endif()
endforeach()
# The installed program runs from the path and answers.
execute_process(COMMAND ${root}/bin/qbtool --version OUTPUT_VARIABLE version RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT version MATCHES "^qbtool \\(Quillbase\\)")
  message(FATAL_ERROR "the installed qbtool does not run: ${status} ${version}")
endif()
file(READ ${root}/share/mime/packages/quillbase.xml mime)
if(NOT mime MATCHES "<match type=\"string\" value=\"StDB\" offset=\"0\"/>")
  message(FATAL_ERROR "the database type has no magic bytes")
endif()
file(READ ${root}/share/applications/quillbase.desktop entry)
foreach(line "Exec=quillbase %f" "Icon=quillbase" "MimeType=application/x-quillbase-database;")
  string(FIND "${entry}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the desktop entry lacks ${line}")
  endif()
endforeach()
file(REMOVE_RECURSE ${DEST})
