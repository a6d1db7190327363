bl_add_test(tst_sound_player SOURCES tst_sound_player.cpp LIBS bl_platform_gui bl_core)
