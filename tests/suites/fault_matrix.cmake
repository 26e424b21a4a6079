reader_add_suite(fault_matrix_test ${CMAKE_CURRENT_LIST_DIR}/../fault_matrix_test.cpp)
