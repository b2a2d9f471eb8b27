# Tests of the web page under the shipped lighttpd configuration, over the
# private MariaDB of the kelp_services fixture. Included from CMakeLists.txt.
add_test(NAME web_conf_refused
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/web_conf_refused.sh
                 ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/bin ${KELP_SERVICES_DIR})
set_tests_properties(web_conf_refused PROPERTIES
                     FIXTURES_REQUIRED kelp_services LABELS integration TIMEOUT 120)

# Headless Chromium (Debian's chromium, scripts/install-deps --browser). The
# ctest timeout bounds it: a page sent with a wrong content type can hang it.
if(KELP_BROWSER_TEST)
  find_program(KELP_CHROMIUM chromium REQUIRED)
  add_executable(web_browser_test web_browser_test.cpp)
  target_link_libraries(web_browser_test PRIVATE kelp_itest_harness GTest::gtest GTest::gtest_main)
  add_dependencies(web_browser_test kelpplot kelpinventory kelppoll)
  add_test(NAME web_browser COMMAND web_browser_test)
  set_tests_properties(web_browser PROPERTIES
                       FIXTURES_REQUIRED kelp_services LABELS "integration;browser" TIMEOUT 180
                       ENVIRONMENT "${KELP_ITEST_ENVIRONMENT}")
endif()
