reader_add_suite(idcard_test ${CMAKE_CURRENT_LIST_DIR}/../idcard_test.cpp DBCS)
