bl_add_test(tst_settings_window SOURCES tst_settings_window.cpp ${PROJECT_SOURCE_DIR}/tests/coordinator/dbus_mock.cpp
  LIBS bl_settings bl_environment_fixture)
bl_add_test(tst_connections_pane SOURCES tst_connections_pane.cpp LIBS bl_settings bl_environment_fixture bl_notch_model)
bl_add_test(tst_apps_pane SOURCES tst_apps_pane.cpp LIBS bl_settings bl_environment_fixture bl_backend)
# Real Node.js runs: the reaper and the runner script are found in the build tree.
bl_add_test(tst_custom_apps_pane SOURCES tst_custom_apps_pane.cpp flaky_secret_store.h LIBS bl_settings bl_environment_fixture)
set_property(TEST tst_custom_apps_pane APPEND PROPERTY ENVIRONMENT "NOTCH_REAPER_PATH=$<TARGET_FILE:runner-reaper>"
  "XDG_DATA_DIRS=${PROJECT_BINARY_DIR}/share")
bl_add_test(tst_custom_apps_window SOURCES tst_custom_apps_window.cpp flaky_secret_store.h
  LIBS bl_settings bl_environment_fixture)
bl_add_test(tst_updates_pane SOURCES tst_updates_pane.cpp ${PROJECT_SOURCE_DIR}/tests/updater/controller_harness.cpp
  LIBS bl_settings bl_environment_fixture bl_update_fixture bl_updater)
# Every pane in both colour schemes at scale 1 and 2, written as images.
bl_add_test(tst_settings_look SOURCES tst_settings_look.cpp settings_look_rules.h
  LIBS bl_settings bl_notch bl_panes bl_environment_fixture bl_platform_gui)
# The window's controls in each of their states, in both schemes at scale 1 and 2, written as images.
bl_add_test(tst_controls_look SOURCES tst_controls_look.cpp settings_look_rules.h
  LIBS bl_settings bl_notch bl_panes bl_environment_fixture bl_platform_gui)
# A dozen connections, one list open, in both schemes at scale 1 and 2, written as images.
bl_add_test(tst_connections_look SOURCES tst_connections_look.cpp settings_look_rules.h
  LIBS bl_settings bl_notch bl_panes bl_environment_fixture bl_platform_gui)
