bl_add_test(tst_widget_tile_layout SOURCES tst_widget_tile_layout.cpp tile_fixture.cpp tile_fixture.h
  LIBS bl_tile_samples)
bl_add_test(tst_widget_tile_content SOURCES tst_widget_tile_content.cpp tile_fixture.cpp tile_fixture.h
  LIBS bl_tile_samples)
bl_add_test(tst_widget_tile_drawing SOURCES tst_widget_tile_drawing.cpp tile_fixture.cpp tile_fixture.h
  LIBS bl_tile_samples)
bl_add_test(tst_tile_parts SOURCES tst_tile_parts.cpp LIBS bl_tiles)
bl_add_test(tst_tile_legibility SOURCES tst_tile_legibility.cpp LIBS bl_tile_samples)
bl_add_test(tst_tile_frames SOURCES tst_tile_frames.cpp tile_frame_probe.h LIBS bl_tile_samples)
bl_add_test(tst_tile_pixels SOURCES tst_tile_pixels.cpp tile_frame_probe.h LIBS bl_tile_samples)
