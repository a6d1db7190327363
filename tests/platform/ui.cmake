bl_add_test(tst_motion SOURCES tst_motion.cpp LIBS bl_platform)
bl_add_test(tst_reduce_motion SOURCES tst_reduce_motion.cpp LIBS bl_platform LABELS dbus)
bl_add_test(tst_symbols SOURCES tst_symbols.cpp symbol_scan.cpp LIBS bl_platform)
