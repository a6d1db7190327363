bl_add_test(tst_layout_model SOURCES tst_layout_model.cpp LIBS bl_notch)
bl_add_test(tst_notch_view_model SOURCES tst_notch_view_model.cpp LIBS bl_notch)
bl_add_test(tst_grid_geometry SOURCES tst_grid_geometry.cpp LIBS bl_notch)
