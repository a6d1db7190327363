bl_add_test(tst_metric SOURCES tst_metric.cpp LIBS bl_core)
