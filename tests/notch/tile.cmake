bl_add_test(tst_widget_tile_layout SOURCES tst_widget_tile_layout.cpp tile_samples.cpp tile_fixture.cpp tile_fixture.h
  LIBS bl_notch)
bl_add_test(tst_widget_tile_content SOURCES tst_widget_tile_content.cpp tile_samples.cpp tile_fixture.cpp tile_fixture.h
  LIBS bl_notch)
bl_add_test(tst_widget_tile_drawing SOURCES tst_widget_tile_drawing.cpp tile_samples.cpp tile_fixture.cpp tile_fixture.h
  LIBS bl_notch)
bl_add_test(tst_tile_parts SOURCES tst_tile_parts.cpp LIBS bl_notch)
bl_add_test(tst_tile_view SOURCES tst_tile_view.cpp tile_samples.cpp LIBS bl_notch)
bl_add_test(tst_tile_legibility SOURCES tst_tile_legibility.cpp tile_samples.cpp LIBS bl_notch)
bl_add_test(tst_tile_frames SOURCES tst_tile_frames.cpp tile_samples.cpp LIBS bl_notch)
