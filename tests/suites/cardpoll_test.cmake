reader_add_suite(cardpoll_test ${CMAKE_CURRENT_LIST_DIR}/../cardpoll_test.cpp)
# The magnetic card number depends on the ANSI code page: run again under 936.
set_tests_properties(cardpoll_test PROPERTIES LABELS dbcs)
