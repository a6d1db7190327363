bl_add_test(tst_widget SOURCES tst_widget.cpp LIBS bl_core)
