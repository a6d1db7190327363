bl_add_test(tst_app_environment SOURCES tst_app_environment.cpp environment_fixture.cpp environment_fixture.h
  recording_notch_port.h LIBS bl_coordinator bl_devserver Qt6::Network)
