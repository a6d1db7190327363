bl_add_test(tst_canvas_metrics SOURCES tst_canvas_metrics.cpp LIBS bl_notch)
