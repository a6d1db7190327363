# The built executable against the development server, under Xvfb with a real keyring.
if(TARGET brightledger)
  bl_add_test(tst_app_end_to_end SOURCES tst_app_end_to_end.cpp
    LIBS bl_core bl_devserver Qt6::Widgets Qt6::Network Qt6::DBus LABELS gui dbus)
  target_compile_definitions(tst_app_end_to_end PRIVATE BL_APP_EXECUTABLE="$<TARGET_FILE:brightledger>")
  add_dependencies(tst_app_end_to_end brightledger)
endif()

bl_add_test(tst_shell SOURCES tst_shell.cpp LIBS bl_app bl_share bl_environment_fixture)
bl_add_test(tst_login_and_tray SOURCES tst_login_and_tray.cpp LIBS bl_app bl_environment_fixture)
bl_add_test(tst_launch_switches SOURCES tst_launch_switches.cpp LIBS bl_app bl_environment_fixture)
bl_add_test(tst_alert_sounds SOURCES tst_alert_sounds.cpp LIBS bl_app)
bl_add_test(tst_connect_flow SOURCES tst_connect_flow.cpp LIBS bl_app bl_environment_fixture)
bl_add_test(tst_panel_look SOURCES tst_panel_look.cpp LIBS bl_app bl_environment_fixture bl_platform_gui)
# Under Xvfb with a window manager: where the keyboard goes while the panel is used.
bl_add_test(tst_panel_keyboard SOURCES tst_panel_keyboard.cpp LIBS bl_app bl_environment_fixture LABELS gui)
