reader_add_suite(idcard_rules_test ${CMAKE_CURRENT_LIST_DIR}/../idcard_rules_test.cpp CORE DBCS)
