bl_add_test(tst_canvas_metrics SOURCES tst_canvas_metrics.cpp LIBS bl_notch)
bl_add_test(tst_widget_canvas SOURCES tst_widget_canvas.cpp LIBS bl_notch bl_tile_samples)
bl_add_test(tst_rows_grabber SOURCES tst_rows_grabber.cpp LIBS bl_notch bl_test_support)
bl_add_test(tst_tile_view SOURCES tst_tile_view.cpp LIBS bl_notch bl_tile_samples)
