# The reader service for web pages (tools/reader-service), tested the way
# pages use it, over loopback only: natively (also under the sanitizers)
# with a WebSocket client of the test's own, and on win32 under Wine with
# Debian's chromium driven by puppeteer-core (tests/web).
add_executable(synthetic_source ${CMAKE_CURRENT_LIST_DIR}/../web/synthetic_source_main.cpp)
target_link_libraries(synthetic_source PRIVATE reader_service_core)

# Its settings: the rules of the configuration file, the Host and Origin
# checks, the photo files and the messages, in one suite.
reader_add_suite(web_service_rules_test ${CMAKE_CURRENT_LIST_DIR}/../web/service_rules_test.cpp)
target_link_libraries(web_service_rules_test PRIVATE reader_service_core)

if(NOT WIN32)
  set(work ${CMAKE_BINARY_DIR}/testwork/web_service)
  add_test(NAME web_service_test
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../web/run.sh service $<TARGET_FILE_DIR:reader-service> ${work})
  set_tests_properties(web_service_test PROPERTIES LABELS web TIMEOUT 600)
  add_dependencies(synthetic_source reader-service)
endif()

if(WIN32)
  # Under Wine: in chromium (tests/web/browser_test.mjs), and under Wine's
  # service manager (windows_test.mjs). One Wine prefix: one at a time.
  foreach(suite browser windows)
    set(work ${CMAKE_BINARY_DIR}/testwork/web_${suite})
    add_test(NAME web_${suite}_test
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../web/run.sh ${suite} $<TARGET_FILE_DIR:reader-service> ${work})
    set_tests_properties(web_${suite}_test PROPERTIES LABELS web TIMEOUT 600 RESOURCE_LOCK web_ports)
  endforeach()
endif()
