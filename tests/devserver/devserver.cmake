bl_add_test(tst_devserver_auth SOURCES tst_devserver_auth.cpp devserver_fixture.cpp devserver_fixture.h
  LIBS bl_devserver Qt6::Network)
bl_add_test(tst_devserver_data SOURCES tst_devserver_data.cpp devserver_fixture.cpp devserver_fixture.h
  LIBS bl_devserver Qt6::Network)
bl_add_test(tst_devserver_scripting SOURCES tst_devserver_scripting.cpp devserver_fixture.cpp devserver_fixture.h
  LIBS bl_devserver Qt6::Network)
# The scripting test starts the executable too.
target_compile_definitions(tst_devserver_scripting PRIVATE
  BL_DEVSERVER_EXECUTABLE="$<TARGET_FILE:brightledger-devserver>")
add_dependencies(tst_devserver_scripting brightledger-devserver)
