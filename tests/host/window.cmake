# The window tests: a real `tillora` on an Xvfb display of its own, driven with
# xdotool and watched with xwininfo and xprop (packages xvfb, xdotool,
# x11-utils). Included by this folder's CMakeLists.txt.

# Cores that fail at start-up, each built as libpexlune.so in a folder of its
# own; the test places a copy of `tillora` beside one of them.
set(fake_core_dir ${CMAKE_CURRENT_BINARY_DIR}/fake_core)
foreach(failure old_browser no_initialize)
  set(target tillora_fake_core_${failure})
  add_library(${target} SHARED ${CMAKE_CURRENT_SOURCE_DIR}/fake_core/FakeCore.cpp)
  target_link_libraries(${target} PRIVATE pexlune_api)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME pexlune
    LIBRARY_OUTPUT_DIRECTORY ${fake_core_dir}/${failure})
endforeach()
target_compile_definitions(tillora_fake_core_old_browser PRIVATE FAKE_CHECK_EVN=2)
target_compile_definitions(tillora_fake_core_no_initialize PRIVATE FAKE_INITIALIZE=1)

add_test(NAME host_window
  COMMAND python3 -m unittest -v test_window
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
set_tests_properties(host_window PROPERTIES
  ENVIRONMENT "TILLORA_BIN=${CMAKE_BINARY_DIR}/bin;TILLORA_SOURCE_DIR=${CMAKE_SOURCE_DIR};TILLORA_FAKE_CORE_DIR=${fake_core_dir};PYTHONDONTWRITEBYTECODE=1"
  TIMEOUT 900)

# The counter page itself in the window: a login and one sale typed with
# xdotool, against the demo server and a private CUPS queue (as root, as the
# print tests are).
add_test(NAME host_window_counter
  COMMAND python3 -m unittest -v test_window_counter
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
set_tests_properties(host_window_counter PROPERTIES
  ENVIRONMENT "TILLORA_BIN=${CMAKE_BINARY_DIR}/bin;TILLORA_SOURCE_DIR=${CMAKE_SOURCE_DIR};PYTHONDONTWRITEBYTECODE=1"
  TIMEOUT 600)

# The web extension that carries the window's page calls, in WebKitGTK
# against a headless host (the system's python3 has the GObject bindings).
add_test(NAME host_bridge
  COMMAND python3 -m unittest -v test_bridge
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
set_tests_properties(host_bridge PROPERTIES
  ENVIRONMENT "TILLORA_BIN=${CMAKE_BINARY_DIR}/bin;TILLORA_SOURCE_DIR=${CMAKE_SOURCE_DIR};PYTHONDONTWRITEBYTECODE=1"
  TIMEOUT 300)
