# The Debian package test: builds the package from this build folder with
# CPack, unpacks it into a scratch root, checks its layout and control data,
# and runs the unpacked host program headless against a demo server.
# Included by tests/host/CMakeLists.txt.

# A package is made from a plain build; sanitizer runtimes in the programs
# would only give dpkg-shlibdeps symbols it cannot place.
if(TILLORA_SANITIZE OR TILLORA_FUZZ OR TILLORA_TSAN)
  return()
endif()

add_test(NAME host_package
  COMMAND python3 -m unittest -v test_package
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
set_tests_properties(host_package PROPERTIES
  ENVIRONMENT "TILLORA_BUILD_DIR=${CMAKE_BINARY_DIR};TILLORA_SOURCE_DIR=${CMAKE_SOURCE_DIR};TILLORA_CPACK=${CMAKE_CPACK_COMMAND};TILLORA_VERSION=${PROJECT_VERSION};PYTHONDONTWRITEBYTECODE=1"
  TIMEOUT 300)
