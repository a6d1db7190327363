# Installs the build into a throwaway prefix and checks the tree.
bl_add_test(tst_install_tree SOURCES tst_install_tree.cpp LIBS bl_platform bl_updater bl_update_helper)
target_compile_definitions(tst_install_tree PRIVATE BL_CMAKE="${CMAKE_COMMAND}" BL_BINARY_DIR="${PROJECT_BINARY_DIR}"
  BL_CONFIGURED_UPDATE_KEY="${BL_UPDATE_PUBLIC_KEY}")
add_dependencies(tst_install_tree brightledger-update-helper runner-reaper)
if(TARGET brightledger)
  target_compile_definitions(tst_install_tree PRIVATE BL_INSTALLS_APP)
  add_dependencies(tst_install_tree brightledger)
endif()
