bl_add_test(tst_tile_parts SOURCES tst_tile_parts.cpp LIBS bl_notch)
