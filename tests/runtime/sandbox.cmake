# The sandbox and its proxy, with real bubblewrap and Node.js; the runner script and the reaper are
# found in the build tree.
bl_add_test(tst_runner_sandbox SOURCES tst_runner_sandbox.cpp runner_fixture.cpp runner_fixture.h
  LIBS bl_runtime bl_devserver)
set_property(TEST tst_runner_sandbox APPEND PROPERTY ENVIRONMENT "NOTCH_REAPER_PATH=$<TARGET_FILE:runner-reaper>"
  "XDG_DATA_DIRS=${PROJECT_BINARY_DIR}/share")
bl_add_test(tst_network_proxy SOURCES tst_network_proxy.cpp LIBS bl_runtime)
# The proxy on a network of the test's own: it runs itself again in a namespace, through bubblewrap.
bl_add_test(tst_proxy_private_network SOURCES tst_proxy_private_network.cpp LIBS bl_runtime)
# What a custom app reaches of the user's files, in the sandbox and without it.
bl_add_test(tst_runner_folder SOURCES tst_runner_folder.cpp runner_fixture.cpp runner_fixture.h LIBS bl_runtime)
set_property(TEST tst_runner_folder APPEND PROPERTY ENVIRONMENT "NOTCH_REAPER_PATH=$<TARGET_FILE:runner-reaper>"
  "XDG_DATA_DIRS=${PROJECT_BINARY_DIR}/share")
# Runs confined by the kernel without the sandbox; the probe is a native program started in Node's
# place. It has no sanitizer: the leak checker's own ptrace is among what the confinement refuses.
add_executable(kernel_probe kernel_probe.cpp)
# Starts the reaper with a step of the confinement refused.
add_executable(refuse_call refuse_call.cpp)
bl_add_test(tst_runner_kernel SOURCES tst_runner_kernel.cpp runner_fixture.cpp runner_fixture.h
  LIBS bl_runtime bl_devserver)
add_dependencies(tst_runner_kernel kernel_probe refuse_call)
set_property(TEST tst_runner_kernel APPEND PROPERTY ENVIRONMENT "NOTCH_REAPER_PATH=$<TARGET_FILE:runner-reaper>"
  "XDG_DATA_DIRS=${PROJECT_BINARY_DIR}/share" "BL_KERNEL_PROBE=$<TARGET_FILE:kernel_probe>"
  "BL_REFUSE_CALL=$<TARGET_FILE:refuse_call>")
# Name look-ups and resolvers of honest apps, in each of the three modes.
bl_add_test(tst_runner_names SOURCES tst_runner_names.cpp runner_fixture.cpp runner_fixture.h LIBS bl_runtime)
set_property(TEST tst_runner_names APPEND PROPERTY ENVIRONMENT "NOTCH_REAPER_PATH=$<TARGET_FILE:runner-reaper>"
  "XDG_DATA_DIRS=${PROJECT_BINARY_DIR}/share")
# The network of runs confined by the kernel: through the run's proxy, with the same probe.
bl_add_test(tst_runner_kernel_net SOURCES tst_runner_kernel_net.cpp runner_fixture.cpp runner_fixture.h
  LIBS bl_runtime bl_devserver)
add_dependencies(tst_runner_kernel_net kernel_probe)
set_property(TEST tst_runner_kernel_net APPEND PROPERTY ENVIRONMENT "NOTCH_REAPER_PATH=$<TARGET_FILE:runner-reaper>"
  "XDG_DATA_DIRS=${PROJECT_BINARY_DIR}/share" "BL_KERNEL_PROBE=$<TARGET_FILE:kernel_probe>")
