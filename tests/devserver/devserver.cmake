bl_add_test(tst_devserver SOURCES tst_devserver.cpp LIBS bl_devserver Qt6::Network)
target_compile_definitions(tst_devserver PRIVATE BL_DEVSERVER_EXECUTABLE="$<TARGET_FILE:brightledger-devserver>")
add_dependencies(tst_devserver brightledger-devserver)
