bl_add_test(tst_file_manager SOURCES tst_file_manager.cpp LIBS bl_platform Qt6::DBus LABELS dbus)
bl_add_test(tst_url_opener SOURCES tst_url_opener.cpp LIBS bl_platform)
bl_add_test(tst_file_dialogs SOURCES tst_file_dialogs.cpp LIBS bl_platform_gui Qt6::Widgets Qt6::DBus LABELS dbus)
