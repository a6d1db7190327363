bl_add_test(tst_alert_feed SOURCES tst_alert_feed.cpp fake_tokens.h LIBS bl_backend bl_devserver)
bl_add_test(tst_catalogue_search SOURCES tst_catalogue_search.cpp LIBS bl_backend)
