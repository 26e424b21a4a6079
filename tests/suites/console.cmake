# The scenarios of the simulated reader, the console host (run as a child
# process) and the example host of examples/ (its main called in-process).
reader_add_suite(console_test ${CMAKE_CURRENT_LIST_DIR}/../console_test.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/../support/child_process_${READER_PLATFORM}.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/../support/owner_only_${READER_PLATFORM}.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/../support/process_level_${READER_PLATFORM}.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/../../examples/read_id_card.c)
# The host programs' shared query helper (tools/reader-host), a header.
target_include_directories(console_test PRIVATE ${PROJECT_SOURCE_DIR}/tools/reader-host)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/../../examples/read_id_card.c
                            PROPERTIES COMPILE_DEFINITIONS main=example_main)
if(WIN32)
  # Built as compilers that keep the stack aligned to 4 bytes only build it.
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/../../examples/read_id_card.c
                              PROPERTIES COMPILE_OPTIONS -mpreferred-stack-boundary=2)
endif()
target_compile_definitions(console_test PRIVATE READER_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")
if(WIN32)
  target_link_libraries(console_test PRIVATE gdi32 advapi32)
endif()
# The console is run from the tests' folder.
add_dependencies(console_test reader-console read_id_card)
set_tests_properties(console_test PROPERTIES LABELS dbcs)
