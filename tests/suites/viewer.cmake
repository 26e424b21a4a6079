# The viewer window (Windows only), tested under Wine on a virtual screen:
# viewer_test.sh starts Xvfb and a Wine desktop for each screen size,
# viewer_test.exe drives the viewer and checks its controls and screenshots.
if(WIN32)
  add_executable(viewer_test ${CMAKE_CURRENT_LIST_DIR}/../gui/viewer_test.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/../gui/viewer_driver.cpp ${CMAKE_CURRENT_LIST_DIR}/../gui/screen_checks.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/../support/child_process_${READER_PLATFORM}.cpp)
  target_include_directories(viewer_test PRIVATE ${PROJECT_SOURCE_DIR}/tools/reader-viewer ${PROJECT_SOURCE_DIR}/sim/kx)
  target_compile_definitions(viewer_test PRIVATE UNICODE _UNICODE)
  target_link_libraries(viewer_test PRIVATE test_support user32)
  add_dependencies(viewer_test reader-viewer)
  add_test(NAME viewer_gui_test
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../gui/viewer_test.sh ${CMAKE_BINARY_DIR}/bin
                   ${CMAKE_BINARY_DIR}/testwork/viewer_gui_test)
  set_tests_properties(viewer_gui_test PROPERTIES LABELS gui TIMEOUT 900)
endif()
