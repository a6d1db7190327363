bl_add_test(tst_notch_geometry SOURCES tst_notch_geometry.cpp LIBS bl_core)
