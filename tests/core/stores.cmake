bl_add_test(tst_secret_store SOURCES tst_secret_store.cpp secret_store_contract.h LIBS bl_core)
bl_add_test(tst_keyring SOURCES tst_keyring.cpp secret_store_contract.h LIBS bl_core LABELS dbus)
bl_add_test(tst_app_paths SOURCES tst_app_paths.cpp LIBS bl_core)
bl_add_test(tst_log_file SOURCES tst_log_file.cpp LIBS bl_core)
