bl_add_test(tst_json SOURCES tst_json.cpp LIBS bl_base)
bl_add_test(tst_async SOURCES tst_async.cpp LIBS bl_base)
bl_add_test(tst_files SOURCES tst_files.cpp LIBS bl_base)
bl_add_test(tst_text SOURCES tst_text.cpp LIBS bl_base)
