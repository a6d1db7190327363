bl_add_test(tst_alert_row SOURCES tst_alert_row.cpp LIBS bl_panes)
bl_add_test(tst_alert_type_rows SOURCES tst_alert_type_rows.cpp LIBS bl_panes)
bl_add_test(tst_alert_centre_model SOURCES tst_alert_centre_model.cpp LIBS bl_panes)
