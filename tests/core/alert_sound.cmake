bl_add_test(tst_alert_sound SOURCES tst_alert_sound.cpp LIBS bl_core)
