# The coordinator's tests share one fixture: a coordinator over the development server.
add_library(bl_environment_fixture STATIC environment_fixture.cpp environment_fixture.h recording_notch_port.h)
target_link_libraries(bl_environment_fixture PUBLIC bl_options bl_test_support Qt6::Test bl_coordinator bl_devserver
  Qt6::Network)

bl_add_test(tst_app_environment SOURCES tst_app_environment.cpp LIBS bl_environment_fixture)
bl_add_test(tst_refresh SOURCES tst_refresh.cpp LIBS bl_environment_fixture)
bl_add_test(tst_tile_texts SOURCES tst_tile_texts.cpp LIBS bl_environment_fixture)
bl_add_test(tst_connections_catalogue SOURCES tst_connections_catalogue.cpp LIBS bl_environment_fixture)
bl_add_test(tst_custom_app_settings SOURCES tst_custom_app_settings.cpp LIBS bl_environment_fixture)
# Real Node.js runs: the reaper and the runner script are found in the build tree.
bl_add_test(tst_custom_app_runs SOURCES tst_custom_app_runs.cpp custom_app_support.h LIBS bl_environment_fixture)
set_property(TEST tst_custom_app_runs APPEND PROPERTY ENVIRONMENT "NOTCH_REAPER_PATH=$<TARGET_FILE:runner-reaper>"
  "XDG_DATA_DIRS=${PROJECT_BINARY_DIR}/share")
bl_add_test(tst_custom_app_actions SOURCES tst_custom_app_actions.cpp custom_app_support.h LIBS bl_environment_fixture)
set_property(TEST tst_custom_app_actions APPEND PROPERTY ENVIRONMENT "NOTCH_REAPER_PATH=$<TARGET_FILE:runner-reaper>"
  "XDG_DATA_DIRS=${PROJECT_BINARY_DIR}/share")
