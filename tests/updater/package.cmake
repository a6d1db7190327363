bl_add_test(tst_release_package SOURCES tst_release_package.cpp LIBS bl_updater bl_update_helper bl_devserver bl_update_fixture Qt6::Network)
target_compile_definitions(tst_release_package PRIVATE BL_PACKAGE_TOOL="$<TARGET_FILE:brightledger-package>"
  BL_UPDATE_HELPER="$<TARGET_FILE:brightledger-update-helper>")
add_dependencies(tst_release_package brightledger-package brightledger-update-helper)
