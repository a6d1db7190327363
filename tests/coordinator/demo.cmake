bl_add_test(tst_demo_content SOURCES tst_demo_content.cpp LIBS bl_coordinator)
bl_add_test(tst_demo_alerts SOURCES tst_demo_alerts.cpp LIBS bl_coordinator)
