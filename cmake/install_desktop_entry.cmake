# Runs at install time (see install.cmake): writes the desktop file for the prefix being installed
# to and installs it into share/applications/.

set(prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix MATCHES "[\n\r\t]")
  message(FATAL_ERROR "the install prefix holds a control character, which a desktop file cannot carry")
endif()

# Exec: quoted for the command line (\ " ` $ escaped) only where a reserved character asks for it
# (xdg-open's generic mode runs the first word of Exec as it stands, quotes included), field-code %
# doubled, then every backslash escaped once more for the string. The same rule as the autostart
# entry's (platform/autostart.cpp).
set(exec "${prefix}/bin/brightledger")
if(exec MATCHES "[ \"'\\><~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" BL_DESKTOP_EXEC "${exec}")

string(REPLACE "\\" "\\\\" BL_DESKTOP_ICON "${prefix}/share/icons/hicolor/scalable/apps/brightledger.svg")

configure_file("${BL_DESKTOP_TEMPLATE}" "${BL_DESKTOP_OUTPUT}" @ONLY)
file(INSTALL DESTINATION "${prefix}/share/applications" TYPE FILE FILES "${BL_DESKTOP_OUTPUT}")
