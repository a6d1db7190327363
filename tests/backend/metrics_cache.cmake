bl_add_test(tst_metrics_cache SOURCES tst_metrics_cache.cpp LIBS bl_backend)
