bl_add_test(tst_backend_records SOURCES tst_backend_records.cpp LIBS bl_backend)
bl_add_test(tst_api_client_tokens SOURCES tst_api_client_tokens.cpp api_client_fixture.cpp api_client_fixture.h fake_tokens.h
  LIBS bl_backend bl_devserver)
bl_add_test(tst_api_client_failures SOURCES tst_api_client_failures.cpp api_client_fixture.cpp api_client_fixture.h fake_tokens.h
  LIBS bl_backend bl_devserver)
bl_add_test(tst_api_endpoints SOURCES tst_api_endpoints.cpp fake_tokens.h LIBS bl_backend bl_devserver)
bl_add_test(tst_api_pipeline SOURCES tst_api_pipeline.cpp LIBS bl_backend)
