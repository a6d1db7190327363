# The alert centre and the Notifications pane over a coordinator on the development server.
bl_add_test(tst_alert_centre_pane SOURCES tst_alert_centre_pane.cpp pane_artifacts.h LIBS bl_panes bl_environment_fixture)
