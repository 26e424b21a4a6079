# reader-console --check, and the library file reader behind it, on library
# files of other machines built with clang and lld (tests/support).
# Without them (the demo's build needs none) the suite is left out.
find_program(READER_CLANG NAMES clang clang-14)
find_program(READER_LLD_LINK NAMES lld-link lld-link-14)
find_program(READER_LD_LLD NAMES ld.lld ld.lld-14)
if(NOT READER_CLANG OR NOT READER_LLD_LINK OR NOT READER_LD_LLD)
  message(WARNING "clang or lld is missing (tools/install-deps.sh installs them): no deployment_check_test")
  return()
endif()
set(library_fixtures ${CMAKE_BINARY_DIR}/library_fixtures)
add_custom_command(OUTPUT ${library_fixtures}/pe32.dll ${library_fixtures}/pe64.dll ${library_fixtures}/elf32.so
                          ${library_fixtures}/pe32-imports.dll ${library_fixtures}/elf32-imports.so
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../support/make_library_fixtures.sh
          ${CMAKE_CURRENT_LIST_DIR}/../support/library_fixture.c ${library_fixtures}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../support/make_library_fixtures.sh
          ${CMAKE_CURRENT_LIST_DIR}/../support/library_fixture.c
  VERBATIM)
add_custom_target(library_fixtures DEPENDS ${library_fixtures}/pe32.dll ${library_fixtures}/pe64.dll
                                           ${library_fixtures}/elf32.so ${library_fixtures}/pe32-imports.dll
                                           ${library_fixtures}/elf32-imports.so)

reader_add_suite(deployment_check_test ${CMAKE_CURRENT_LIST_DIR}/../deployment_check_test.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/../support/child_process_${READER_PLATFORM}.cpp
                 ${PROJECT_SOURCE_DIR}/tools/reader-console/library_headers.cpp)
target_include_directories(deployment_check_test PRIVATE ${PROJECT_SOURCE_DIR}/tools/reader-console)
target_link_libraries(deployment_check_test PRIVATE reader_paths)
target_compile_definitions(deployment_check_test PRIVATE READER_LIBRARY_FIXTURES="${library_fixtures}")
add_dependencies(deployment_check_test reader-console library_fixtures lib160_partial)
add_dependencies(deployment_check_test lib160_needs_helper lib160_spy)
# Under Wine, folders named outside ASCII need a UTF-8 locale (code page 1252).
if(WIN32)
  set_tests_properties(deployment_check_test PROPERTIES ENVIRONMENT LC_ALL=C.UTF-8)
endif()
