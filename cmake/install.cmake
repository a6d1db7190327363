# The install tree, one prefix that runs as it is: bin/ (the application and the update helper),
# lib/brightledger/ (the modules, in a build of shared ones), libexec/brightledger/ (the runner's
# reaper), share/brightledger/ (Info.json, the runner script), share/applications/ (the desktop
# file) and the icon. The build tree holds share/brightledger/ too, so programs built there find
# their files the same way.

set(BL_UPDATE_PUBLIC_KEY "" CACHE STRING
  "Base64 of the raw Ed25519 key releases are signed with (brightledger-package --generate-key prints one); empty: this build accepts no update")
set(BL_API_BASE_URL "" CACHE STRING "Backend API base URL written to Info.json; empty: the built-in default")
set(BL_ASSETS_BASE_URL "" CACHE STRING "Asset host base URL written to Info.json; empty: the built-in default")
set(BL_APP_BASE_URL "" CACHE STRING "Web site base URL written to Info.json; empty: the built-in default")

if(NOT BL_UPDATE_PUBLIC_KEY STREQUAL "" AND NOT BL_UPDATE_PUBLIC_KEY MATCHES "^[A-Za-z0-9+/]+=?$")
  message(FATAL_ERROR "BL_UPDATE_PUBLIC_KEY must be base64 text")
endif()
string(LENGTH "${BL_UPDATE_PUBLIC_KEY}" key_length)
if(NOT key_length EQUAL 0 AND NOT key_length EQUAL 44)
  message(FATAL_ERROR "BL_UPDATE_PUBLIC_KEY must be the base64 text of a 32-byte Ed25519 public key")
endif()

function(bl_json_text out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
bl_json_text(BL_INFO_VERSION "${PROJECT_VERSION}")
bl_json_text(BL_INFO_BUILD "${BL_BUILD_NUMBER}")
bl_json_text(BL_INFO_UPDATE_PUBLIC_KEY "${BL_UPDATE_PUBLIC_KEY}")
bl_json_text(BL_INFO_API_BASE_URL "${BL_API_BASE_URL}")
bl_json_text(BL_INFO_ASSETS_BASE_URL "${BL_ASSETS_BASE_URL}")
bl_json_text(BL_INFO_APP_BASE_URL "${BL_APP_BASE_URL}")
configure_file(${PROJECT_SOURCE_DIR}/resources/Info.json.in ${PROJECT_BINARY_DIR}/share/brightledger/Info.json @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/share/brightledger/Info.json DESTINATION share/brightledger)

install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/brightledger.svg DESTINATION share/icons/hicolor/scalable/apps)
install(TARGETS brightledger-update-helper DESTINATION bin)

# A build of shared modules installs them in lib/brightledger/, where the installed programs look.
if(BL_SHARED_MODULES)
  get_property(bl_installed_modules GLOBAL PROPERTY BL_INSTALLED_MODULES)
  install(TARGETS ${bl_installed_modules} LIBRARY DESTINATION lib/brightledger)
  set_target_properties(brightledger-update-helper PROPERTIES INSTALL_RPATH "$ORIGIN/../lib/brightledger")
  if(TARGET brightledger)
    set_target_properties(brightledger PROPERTIES INSTALL_RPATH "$ORIGIN/../lib/brightledger")
  endif()
endif()

# The desktop file names the executable and the icon by their paths under the prefix really
# installed to, which `cmake --install --prefix` may change after configuring.
install(CODE "
  set(BL_DESKTOP_TEMPLATE \"${PROJECT_SOURCE_DIR}/resources/brightledger.desktop.in\")
  set(BL_DESKTOP_OUTPUT \"${PROJECT_BINARY_DIR}/install/brightledger.desktop\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/install_desktop_entry.cmake\")
")

# The application, once it exists: built into bin/ beside its helper, so the build tree runs
# like an install tree.
if(TARGET brightledger)
  set_target_properties(brightledger brightledger-update-helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY
    ${PROJECT_BINARY_DIR}/bin)
  add_dependencies(brightledger brightledger-update-helper)
  install(TARGETS brightledger DESTINATION bin)
endif()
