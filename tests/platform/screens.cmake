bl_add_test(tst_screens SOURCES tst_screens.cpp LIBS bl_platform)
