# The module against a simulated reader that misbehaves as SDKs in the field
# do (LIB160_SIM_MISBEHAVE), and against memory that runs out inside a call.
reader_add_suite(sdk_answers_test ${CMAKE_CURRENT_LIST_DIR}/../sdk_answers_test.cpp)
reader_add_suite(c_boundary_test ${CMAKE_CURRENT_LIST_DIR}/../c_boundary_test.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/../support/failing_allocation_${READER_PLATFORM}.cpp)
if(WIN32)
  # kx's own functions, __stdcall, through the import library the module uses.
  target_link_libraries(c_boundary_test PRIVATE kx_import)
endif()
