bl_add_test(tst_window_controller SOURCES tst_window_controller.cpp notch_controller_fixture.h LIBS bl_notch)
bl_add_test(tst_window_presentation SOURCES tst_window_presentation.cpp notch_controller_fixture.h LIBS bl_notch)
# The Xvfb test reads the panel's window properties straight from the X server.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB_TEST REQUIRED IMPORTED_TARGET xcb)
bl_add_test(tst_window_controller_gui SOURCES tst_window_controller_gui.cpp
  LIBS bl_notch bl_platform_gui bl_tile_samples PkgConfig::XCB_TEST LABELS gui)
bl_add_test(tst_banner_sequence SOURCES tst_banner_sequence.cpp notch_controller_fixture.h LIBS bl_notch)
