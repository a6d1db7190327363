bl_add_test(tst_notch_content_sizes SOURCES tst_notch_content_sizes.cpp LIBS bl_notch)


