reader_add_suite(cardpoll_text_test ${CMAKE_CURRENT_LIST_DIR}/../cardpoll_text_test.cpp CORE)
set_tests_properties(cardpoll_text_test PROPERTIES LABELS dbcs)
