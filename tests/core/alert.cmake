bl_add_test(tst_alert SOURCES tst_alert.cpp LIBS bl_core)
bl_add_test(tst_alert_settings SOURCES tst_alert_settings.cpp LIBS bl_core)
