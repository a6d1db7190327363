bl_add_test(tst_alert_feed SOURCES tst_alert_feed.cpp fake_tokens.h LIBS bl_backend bl_devserver)
