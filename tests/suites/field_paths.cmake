# The module, a host and the SDK spy in folders named as customers name them
# (Windows): once under code page 1252 and once under 936, each with a UTF-8
# locale, without which Wine cannot make folders of such names.
if(WIN32)
  reader_add_suite(field_paths_test ${CMAKE_CURRENT_LIST_DIR}/../field_paths_test_windows.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/../support/child_process_${READER_PLATFORM}.cpp)
  add_dependencies(field_paths_test read_id_card trace2scenario lib160_needs_helper lib160_spy lib160_partial)
  set_tests_properties(field_paths_test PROPERTIES ENVIRONMENT LC_ALL=C.UTF-8)
  set(work ${CMAKE_BINARY_DIR}/testwork/field_paths_test_936)
  file(MAKE_DIRECTORY ${work})
  add_test(NAME field_paths_test_936 COMMAND field_paths_test WORKING_DIRECTORY ${work})
  set_tests_properties(field_paths_test_936 PROPERTIES ENVIRONMENT LC_ALL=zh_CN.UTF-8)
endif()
# The console in a folder longer than a Windows path (a script: Wine starts
# a program from such a folder only when asked from the Unix side).
if(WIN32)
  add_test(NAME long_folder_test
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../long_folder_test.sh ${CMAKE_BINARY_DIR}/bin
                   ${CMAKE_BINARY_DIR}/testwork/long_folder_test)
  set_tests_properties(long_folder_test PROPERTIES LABELS script TIMEOUT 120)
endif()
