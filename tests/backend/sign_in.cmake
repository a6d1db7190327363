bl_add_test(tst_sign_in SOURCES tst_sign_in.cpp fake_tokens.h LIBS bl_backend bl_devserver)
bl_add_test(tst_auth_store SOURCES tst_auth_store.cpp LIBS bl_backend)
