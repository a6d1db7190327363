bl_add_test(tst_energy_policy SOURCES tst_energy_policy.cpp LIBS bl_core)
