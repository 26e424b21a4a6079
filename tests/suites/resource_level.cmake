reader_add_suite(resource_level_test ${CMAKE_CURRENT_LIST_DIR}/../resource_level_test.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/../support/process_level_${READER_PLATFORM}.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/../support/heap_blocks.cpp)
