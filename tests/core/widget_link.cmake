bl_add_test(tst_widget_link SOURCES tst_widget_link.cpp LIBS bl_core)
