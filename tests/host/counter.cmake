# The counter page (HTML 130) in a real browser (tests/host/browser,
# counter-*.test.mjs): Debian's chromium, driven by playwright-core, against a
# headless tillora and the demo server, all started by the tests themselves.
# Included from tests/host/CMakeLists.txt.
add_test(NAME host_counter
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/browser/run-counter.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
set_tests_properties(host_counter PROPERTIES TIMEOUT 1500)
