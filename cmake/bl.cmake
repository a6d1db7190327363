# Shared compile options for every target of the project.
add_library(bl_options INTERFACE)
target_compile_features(bl_options INTERFACE cxx_std_23)
# -Wnull-dereference stays off: at -O2 it reports paths inside inlined std::chrono and QHash code.
target_compile_options(bl_options INTERFACE -Wall -Wextra -Wshadow -Wconversion -Wold-style-cast -Wnon-virtual-dtor
  -Woverloaded-virtual)
# Clang knows neither of these, and -Werror turns an unknown option into an error.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(bl_options INTERFACE -Wlogical-op -Wuseless-cast)
else()
  # Clang's -Wconversion also takes in signedness, which GCC's leaves out for C++: every qsizetype
  # index into a std container would need a cast.
  target_compile_options(bl_options INTERFACE -Wno-sign-conversion)
endif()
# Compressed debug sections and no temporary assembler files: a full test run builds twice, and CI
# machines can be short of disk.
target_compile_options(bl_options INTERFACE -pipe -gz)
target_link_options(bl_options INTERFACE -gz)
target_compile_definitions(bl_options INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  BL_VERSION="${PROJECT_VERSION}"
  BL_BUILD="${BL_BUILD_NUMBER}")
if(BL_WERROR)
  target_compile_options(bl_options INTERFACE -Werror)
endif()
if(BL_SANITIZE)
  target_compile_options(bl_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(bl_options INTERFACE -fsanitize=address,undefined)
endif()

# A shared module of the application: installed in lib/brightledger/ (cmake/install.cmake), where
# it finds the other modules beside it.
function(bl_installed_module name)
  set_property(GLOBAL APPEND PROPERTY BL_INSTALLED_MODULES ${name})
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN")
endfunction()

# bl_add_module(<target> [DEPS ...] [PRIVATE ...]): a static library of every source in the current
# folder and its subfolders, except subfolders with a CMakeLists.txt of their own (another module's).
# DEPS are what its public headers expose; PRIVATE what only its sources use.
function(bl_add_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file IN LISTS nested)
    get_filename_component(nested_dir ${list_file} DIRECTORY)
    set(kept)
    foreach(source IN LISTS sources)
      cmake_path(IS_PREFIX nested_dir "${source}" NORMALIZE inside)
      if(NOT inside)
        list(APPEND kept ${source})
      endif()
    endforeach()
    set(sources ${kept})
  endforeach()
  if(NOT sources)
    # A module without code yet still carries its dependencies for the modules above it.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE bl_options ${ARG_DEPS})
    return()
  endif()
  if(BL_SHARED_MODULES)
    add_library(${name} SHARED ${sources})
    bl_installed_module(${name})
  else()
    add_library(${name} STATIC ${sources})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC bl_options ${ARG_DEPS} PRIVATE ${ARG_PRIVATE})
endfunction()

# bl_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...]): one QtTest executable run by CTest.
function(bl_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE bl_options bl_test_support Qt6::Test ${ARG_LIBS})
  # Window tests get a real X server, keyring and bus tests a private session bus.
  # Each test carries its whole environment, so a bare `ctest` in the build folder runs it as CI does.
  set(command $<TARGET_FILE:${name}>)
  set(env "BL_TEST_ARTIFACTS=${PROJECT_BINARY_DIR}/test-artifacts" "BL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(BL_SANITIZE)
    list(APPEND env "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
      # Quoted: the sanitizers' option parser ends a value at a space, and a checkout's path may hold one.
      "LSAN_OPTIONS=suppressions='${PROJECT_SOURCE_DIR}/tests/lsan.supp':print_suppressions=0"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endif()
  if("dbus" IN_LIST ARG_LABELS)
    set(command dbus-run-session -- ${command})
  endif()
  if("gui" IN_LIST ARG_LABELS)
    set(command xvfb-run -a -s "-screen 0 1920x1080x24" ${command})
    list(APPEND env "QT_QPA_PLATFORM=xcb")
  else()
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  add_test(NAME ${name} COMMAND ${command})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# Each folder's *.cmake fragments register its tests, so areas add tests without touching a shared list.
macro(bl_include_fragments)
  file(GLOB _fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _fragments)
  foreach(_fragment IN LISTS _fragments)
    include(${_fragment})
  endforeach()
endmacro()
