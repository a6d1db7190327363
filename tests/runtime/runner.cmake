bl_add_test(tst_node_locator SOURCES tst_node_locator.cpp LIBS bl_runtime)
bl_add_test(tst_run_records SOURCES tst_run_records.cpp LIBS bl_runtime)
bl_add_test(tst_runner_lookup SOURCES tst_runner_lookup.cpp runner_fixture.cpp runner_fixture.h LIBS bl_runtime)
bl_add_test(tst_runner_runs SOURCES tst_runner_runs.cpp runner_fixture.cpp runner_fixture.h LIBS bl_runtime)
bl_add_test(tst_runner_deadlines SOURCES tst_runner_deadlines.cpp runner_fixture.cpp runner_fixture.h LIBS bl_runtime)

# The runner script's own tests, under Node's test runner.
add_test(NAME tst_runner_script COMMAND ${BL_NODE_EXECUTABLE} --test ${CMAKE_CURRENT_SOURCE_DIR}/runner_script.test.mjs)
set_tests_properties(tst_runner_script PROPERTIES TIMEOUT 300)
# The runner script with a fake proxy: its socket in the sandbox, its loopback port elsewhere.
add_test(NAME tst_runner_proxy COMMAND ${BL_NODE_EXECUTABLE} --test ${CMAKE_CURRENT_SOURCE_DIR}/runner_proxy.test.mjs)
# The file fence without the sandbox, each path as the kernel resolves it.
add_test(NAME tst_runner_files COMMAND ${BL_NODE_EXECUTABLE} --test ${CMAKE_CURRENT_SOURCE_DIR}/runner_files.test.mjs)
set_tests_properties(tst_runner_files PROPERTIES TIMEOUT 300)
# The fence's address checks, against the table the proxy's test reads too.
add_test(NAME tst_runner_fence COMMAND ${BL_NODE_EXECUTABLE} --test ${CMAKE_CURRENT_SOURCE_DIR}/runner_fence.test.mjs)
# The fence's edges: its pins, the module loader, watchers, local sockets, other processes.
add_test(NAME tst_runner_edges COMMAND ${BL_NODE_EXECUTABLE} --test ${CMAKE_CURRENT_SOURCE_DIR}/runner_edges.test.mjs)
set_tests_properties(tst_runner_edges PROPERTIES TIMEOUT 300)
