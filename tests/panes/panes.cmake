# The alert centre and the Notifications pane over a coordinator on the development server.
bl_add_test(tst_alert_centre_pane SOURCES tst_alert_centre_pane.cpp pane_artifacts.h LIBS bl_panes bl_environment_fixture)
bl_add_test(tst_widget_catalogue SOURCES tst_widget_catalogue.cpp catalogue_support.h
  LIBS bl_panes bl_environment_fixture)
bl_add_test(tst_widget_browser SOURCES tst_widget_browser.cpp catalogue_support.h
  LIBS bl_panes bl_environment_fixture)
bl_add_test(tst_widget_configurator SOURCES tst_widget_configurator.cpp catalogue_support.h configurator_fixture.h
  LIBS bl_panes bl_environment_fixture bl_platform_gui)
bl_add_test(tst_connect_button SOURCES tst_connect_button.cpp catalogue_support.h configurator_fixture.h
  LIBS bl_panes bl_environment_fixture bl_platform_gui)
