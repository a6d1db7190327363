bl_add_test(tst_alert_feed_polling SOURCES tst_alert_feed_polling.cpp alert_feed_fixture.cpp alert_feed_fixture.h fake_tokens.h
  LIBS bl_backend bl_devserver)
bl_add_test(tst_alert_feed_schedule SOURCES tst_alert_feed_schedule.cpp alert_feed_fixture.cpp alert_feed_fixture.h fake_tokens.h
  LIBS bl_backend bl_devserver)
bl_add_test(tst_catalogue_search SOURCES tst_catalogue_search.cpp LIBS bl_backend)
