bl_add_test(tst_activity_gate SOURCES tst_activity_gate.cpp fake_activity_sources.h LIBS bl_coordinator)
bl_add_test(tst_activity_gate_dbus SOURCES tst_activity_gate_dbus.cpp dbus_mock.cpp dbus_mock.h
  LIBS bl_coordinator Qt6::DBus LABELS dbus)
