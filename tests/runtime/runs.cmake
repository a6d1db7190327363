bl_add_test(tst_run_logs SOURCES tst_run_logs.cpp LIBS bl_runtime)
