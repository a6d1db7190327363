bl_add_test(tst_notch_shape SOURCES tst_notch_shape.cpp LIBS bl_notch bl_platform_gui)
bl_add_test(tst_hover_monitor SOURCES tst_hover_monitor.cpp LIBS bl_notch)
bl_add_test(tst_notch_window SOURCES tst_notch_window.cpp LIBS bl_notch bl_platform_gui LABELS gui)
