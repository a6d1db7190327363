# Honest apps in each of the three modes: the user's own account, credential defaults, refusals.
bl_add_test(tst_runner_honest SOURCES tst_runner_honest.cpp runner_fixture.cpp runner_fixture.h LIBS bl_runtime)
set_property(TEST tst_runner_honest APPEND PROPERTY ENVIRONMENT "NOTCH_REAPER_PATH=$<TARGET_FILE:runner-reaper>"
  "XDG_DATA_DIRS=${PROJECT_BINARY_DIR}/share")
# What a refusal of Node's permission model says, under Node's test runner.
add_test(NAME tst_runner_honest_script COMMAND ${BL_NODE_EXECUTABLE} --test ${CMAKE_CURRENT_SOURCE_DIR}/runner_honest.test.mjs)
