# Nothing of a run outlives it, in each mode; the helper is a native program started in Node's place,
# without a sanitizer (as the kernel probe: the confinement refuses the leak checker's ptrace).
add_executable(lifetime_helper lifetime_helper.cpp)
bl_add_test(tst_runner_lifetime SOURCES tst_runner_lifetime.cpp runner_fixture.cpp runner_fixture.h LIBS bl_runtime)
add_dependencies(tst_runner_lifetime lifetime_helper)
set_property(TEST tst_runner_lifetime APPEND PROPERTY ENVIRONMENT "NOTCH_REAPER_PATH=$<TARGET_FILE:runner-reaper>"
  "XDG_DATA_DIRS=${PROJECT_BINARY_DIR}/share" "BL_LIFETIME_HELPER=$<TARGET_FILE:lifetime_helper>")
