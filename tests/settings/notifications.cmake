# The Notifications pane over a coordinator on the development server.
bl_add_test(tst_notifications_pane SOURCES tst_notifications_pane.cpp LIBS bl_settings bl_environment_fixture)
