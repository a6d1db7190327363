bl_add_test(tst_layout_file SOURCES tst_layout_file.cpp LIBS bl_coordinator)
