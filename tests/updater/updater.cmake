add_library(bl_update_fixture STATIC update_fixture.cpp update_fixture.h)
target_link_libraries(bl_update_fixture PUBLIC bl_options bl_base Qt6::Test)
target_include_directories(bl_update_fixture PUBLIC ${PROJECT_SOURCE_DIR}/src)

bl_add_test(tst_update_feed SOURCES tst_update_feed.cpp LIBS bl_updater bl_devserver Qt6::Network)
bl_add_test(tst_update_verification SOURCES tst_update_verification.cpp LIBS bl_updater bl_update_fixture)
bl_add_test(tst_update_controller SOURCES tst_update_controller.cpp controller_harness.cpp controller_harness.h
  LIBS bl_updater bl_devserver bl_update_fixture Qt6::Network)
bl_add_test(tst_update_downloads SOURCES tst_update_downloads.cpp controller_harness.cpp controller_harness.h
  LIBS bl_updater bl_devserver bl_update_fixture Qt6::Network)
bl_add_test(tst_update_helper SOURCES tst_update_helper.cpp LIBS bl_updater bl_update_helper bl_devserver bl_update_fixture Qt6::Network)
target_compile_definitions(tst_update_helper PRIVATE BL_UPDATE_HELPER="$<TARGET_FILE:brightledger-update-helper>")
add_dependencies(tst_update_helper brightledger-update-helper)
