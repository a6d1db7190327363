# Start-up, sign-in, account and sign-out, and the alerts, against the development server.
bl_add_test(tst_startup SOURCES tst_startup.cpp startup_fixture.h LIBS bl_environment_fixture)
bl_add_test(tst_alerts SOURCES tst_alerts.cpp alert_fixture.h startup_fixture.h LIBS bl_environment_fixture)
bl_add_test(tst_alert_actions SOURCES tst_alert_actions.cpp alert_fixture.h startup_fixture.h
  LIBS bl_environment_fixture)
bl_add_test(tst_alert_inbox_sessions SOURCES tst_alert_inbox_sessions.cpp startup_fixture.h LIBS bl_environment_fixture)
