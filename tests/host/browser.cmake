# The developer test page in a real browser (tests/host/browser): Debian's
# chromium, driven by playwright-core, against a headless tillora, the demo
# server and a private CUPS queue, all started by the test itself.
# Included from tests/host/CMakeLists.txt.
add_test(NAME host_browser
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/browser/run.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
set_tests_properties(host_browser PROPERTIES TIMEOUT 600)
