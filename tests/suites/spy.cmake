# The SDK spy (tools/lib160-spy) and its replay (tools/trace2scenario).
#
# bin/through-spy is a module folder as a field engineer leaves it: the
# module, kx, the spy as Lib160 and the simulated reader as the vendor's
# library behind it, Lib160.vendor. The lifecycle, poll and identity suites
# run there again, unchanged, linked against Lib160.vendor for the control API.
set(through_spy ${CMAKE_BINARY_DIR}/bin/through-spy)

find_package(Threads REQUIRED)

# The simulated reader again, from the same objects, under the vendor's name.
add_library(lib160_vendor SHARED $<TARGET_OBJECTS:lib160_sim>)
target_link_libraries(lib160_vendor PRIVATE Threads::Threads cp936_text id_date)
set_target_properties(lib160_vendor PROPERTIES PREFIX "" OUTPUT_NAME Lib160.vendor
  RUNTIME_OUTPUT_DIRECTORY ${through_spy} LIBRARY_OUTPUT_DIRECTORY ${through_spy}
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/through-spy)
target_link_options(lib160_vendor PRIVATE ${READER_KILL_AT})

add_custom_target(through_spy_folder
  COMMAND ${CMAKE_COMMAND} -E make_directory ${through_spy}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:reader_dravik> $<TARGET_FILE:kx>
          $<TARGET_FILE:lib160_spy> ${through_spy}
  VERBATIM)
add_dependencies(through_spy_folder reader_dravik kx lib160_spy lib160_vendor)

# Left out: the tests that bring an SDK of their own into a folder of their
# own (they never pass through the spy), and the two 3-second churns of
# queries against changing cards (spy_test has a churn of its own).
set(spy_skipped_lifecycle_test "LifecycleTest.InitWithoutTheSdk*:LifecycleTest.FailedInitDevUnloadsTheSdk:LifecycleTest.SdkMissingEntryPoints*")
set(spy_skipped_cardpoll_test "CardPollTest.PollingWithAPartialSdk*:CardPollTest.QueriesNeverMeetAHalfReplacedTextWhileCardsChurn")
set(spy_skipped_idcard_test "IdCardTest.QueriesWhileTheWorkerReadsChangingCards")
set(spy_traces)
foreach(suite lifecycle_test cardpoll_test idcard_test)
  set(variant ${suite}_through_spy)
  add_executable(${variant} $<TARGET_OBJECTS:${suite}>)
  target_link_libraries(${variant} PRIVATE reader_dravik lib160_vendor kx test_support ${READER_GTEST})
  set_target_properties(${variant} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${through_spy})
  if(NOT WIN32)
    # The module, kx and the simulator from this folder, not from bin.
    set_target_properties(${variant} PROPERTIES BUILD_RPATH "$ORIGIN")
  endif()
  add_dependencies(${variant} through_spy_folder)
  set(work ${CMAKE_BINARY_DIR}/testwork/${variant})
  file(MAKE_DIRECTORY ${work})
  set(filter)
  if(spy_skipped_${suite})
    set(filter --gtest_filter=-${spy_skipped_${suite}})
  endif()
  add_test(NAME ${variant} COMMAND ${variant} ${filter} WORKING_DIRECTORY ${work})
  set_tests_properties(${variant} PROPERTIES ENVIRONMENT "LIB160_SPY_TRACE_DIR=${work}/trace"
                       FIXTURES_REQUIRED through_spy_traces)
  list(APPEND spy_traces ${work}/trace)
endforeach()
# Each run starts a trace of its own: the last run's go first.
add_test(NAME through_spy_old_traces COMMAND ${CMAKE_COMMAND} -E rm -rf ${spy_traces})
set_tests_properties(through_spy_old_traces PROPERTIES FIXTURES_SETUP through_spy_traces)

# The spy's own tests: called directly, behind a copy of the module, and the
# replay of a console run through it.
reader_add_suite(spy_test ${CMAKE_CURRENT_LIST_DIR}/../spy_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../replay_test.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/../support/child_process_${READER_PLATFORM}.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/../support/owner_only_${READER_PLATFORM}.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/../support/failing_allocation_${READER_PLATFORM}.cpp)
target_link_libraries(spy_test PRIVATE cp936_text tool_common)
if(WIN32)
  target_link_libraries(spy_test PRIVATE advapi32)
endif()
add_dependencies(spy_test through_spy_folder lib160_partial reader-console trace2scenario)
