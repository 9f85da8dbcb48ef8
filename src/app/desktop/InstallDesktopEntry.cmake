# Run at install time: writes the desktop entry for the installed program and
# installs it, then refreshes the desktop's handler cache when installing
# straight into place (a package's own triggers do that otherwise).
if(QM_DESKTOP_PROGRAM MATCHES "[\"`$\\\\%]")
  message(FATAL_ERROR "The install prefix holds a character a desktop entry's Exec line cannot name "
                      "(quote, backquote, dollar, backslash or percent): ${QM_DESKTOP_PROGRAM}")
endif()
set(QM_DESKTOP_EXEC "\"${QM_DESKTOP_PROGRAM}\"")
configure_file("${QM_DESKTOP_TEMPLATE}" "${QM_DESKTOP_ENTRY}" @ONLY)
file(INSTALL "${QM_DESKTOP_ENTRY}" DESTINATION "${QM_DESKTOP_DESTINATION}")

find_program(QM_UPDATE_DESKTOP_DATABASE update-desktop-database)
if(QM_UPDATE_DESKTOP_DATABASE AND NOT DEFINED ENV{DESTDIR})
  execute_process(COMMAND "${QM_UPDATE_DESKTOP_DATABASE}" "${QM_DESKTOP_DESTINATION}")
endif()
