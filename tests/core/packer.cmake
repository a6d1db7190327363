bl_add_test(tst_packer SOURCES tst_packer.cpp LIBS bl_core)
