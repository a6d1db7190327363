bl_add_test(tst_run_logs SOURCES tst_run_logs.cpp LIBS bl_runtime)
bl_add_test(tst_value_series SOURCES tst_value_series.cpp LIBS bl_runtime)
# Real Node.js runs: the reaper and the runner script are found in the build tree.
bl_add_test(tst_connector_runner SOURCES tst_connector_runner.cpp LIBS bl_runtime)
set_property(TEST tst_connector_runner APPEND PROPERTY ENVIRONMENT "NOTCH_REAPER_PATH=$<TARGET_FILE:runner-reaper>"
  "XDG_DATA_DIRS=${PROJECT_BINARY_DIR}/share")
bl_add_test(tst_plugin_runner SOURCES tst_plugin_runner.cpp LIBS bl_runtime)
set_property(TEST tst_plugin_runner APPEND PROPERTY ENVIRONMENT "NOTCH_REAPER_PATH=$<TARGET_FILE:runner-reaper>"
  "XDG_DATA_DIRS=${PROJECT_BINARY_DIR}/share")
bl_add_test(tst_host_credentials SOURCES tst_host_credentials.cpp LIBS bl_runtime)
bl_add_test(tst_run_schedulers SOURCES tst_run_schedulers.cpp LIBS bl_runtime)
