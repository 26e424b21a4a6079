reader_add_suite(whitening_test ${CMAKE_CURRENT_LIST_DIR}/../whitening_test.cpp CORE)
