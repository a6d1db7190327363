bl_add_test(tst_notch_content_sizes SOURCES tst_notch_content_sizes.cpp LIBS bl_notch)
bl_add_test(tst_notch_content SOURCES tst_notch_content.cpp panel_fixture.cpp LIBS bl_notch bl_platform_gui)
bl_add_test(tst_panel_parts SOURCES tst_panel_parts.cpp panel_fixture.cpp LIBS bl_notch bl_tile_samples)
bl_add_test(tst_greeting SOURCES tst_greeting.cpp LIBS bl_notch)
