bl_add_test(tst_app_catalog SOURCES tst_app_catalog.cpp LIBS bl_core)
