add_executable(instance_probe instance_probe.cpp)
target_link_libraries(instance_probe PRIVATE bl_platform)
bl_add_test(tst_single_instance SOURCES tst_single_instance.cpp LIBS bl_platform Qt6::Network)
target_compile_definitions(tst_single_instance PRIVATE BL_INSTANCE_PROBE="$<TARGET_FILE:instance_probe>")
