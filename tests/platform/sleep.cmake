bl_add_test(tst_sleep_watcher SOURCES tst_sleep_watcher.cpp LIBS bl_platform LABELS dbus)
