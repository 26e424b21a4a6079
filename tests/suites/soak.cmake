# The soak: a plain program with flags (soak --seconds N --seed S --threads K)
# that prints one line of figures and fails on a broken invariant. CTest runs
# it briefly on each target, 20 s natively and 30 s under Wine; by hand it
# runs for hours: build/<folder>/bin/soak --seconds 14400 (in an empty folder:
# it writes its photo files and the reader's zp.bmp there).
set(soak_dir ${CMAKE_CURRENT_LIST_DIR}/../soak)
set(support_dir ${CMAKE_CURRENT_LIST_DIR}/../support)
add_executable(soak ${soak_dir}/soak.cpp ${soak_dir}/soak_cards.cpp
                    ${support_dir}/process_level_${READER_PLATFORM}.cpp ${support_dir}/heap_blocks.cpp)
target_link_libraries(soak PRIVATE reader_dravik lib160_sim kx test_support)
target_include_directories(soak PRIVATE ${soak_dir} ${PROJECT_SOURCE_DIR}/src)
if(WIN32)
  set(soak_seconds 30)
else()
  set(soak_seconds 20)
endif()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/testwork/soak)
add_test(NAME soak COMMAND soak --seconds ${soak_seconds} --seed 20261222
         WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/testwork/soak)
# Its identity fields hold double-byte characters: again under code page 936.
set_tests_properties(soak PROPERTIES LABELS dbcs TIMEOUT 900)
