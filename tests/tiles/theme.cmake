bl_add_test(tst_theme SOURCES tst_theme.cpp LIBS bl_tiles)
bl_add_test(tst_chart_geometry SOURCES tst_chart_geometry.cpp LIBS bl_tiles)
bl_add_test(tst_charts SOURCES tst_charts.cpp LIBS bl_tiles)
bl_add_test(tst_chart_drawing SOURCES tst_chart_drawing.cpp LIBS bl_tiles)
