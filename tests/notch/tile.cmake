bl_add_test(tst_widget_tile SOURCES tst_widget_tile.cpp tile_samples.cpp LIBS bl_notch)
bl_add_test(tst_tile_parts SOURCES tst_tile_parts.cpp LIBS bl_notch)
bl_add_test(tst_tile_view SOURCES tst_tile_view.cpp tile_samples.cpp LIBS bl_notch)
bl_add_test(tst_tile_legibility SOURCES tst_tile_legibility.cpp tile_samples.cpp LIBS bl_notch)
