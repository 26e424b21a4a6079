# A real host runtime whose callbacks run on its own thread: Node.js for
# 32-bit Windows with koffi, under Wine (tests/hosts/node). One test a case,
# each in a folder of its own; run.sh fetches the runtime when it is missing.
if(WIN32)
  set(node_host_cases queries_in_callbacks stop_in_card_callback stop_in_id_callback
      stop_while_card_callback_waits stop_while_id_callback_waits async_stop_while_cards_churn)
  foreach(case ${node_host_cases})
    set(work ${CMAKE_BINARY_DIR}/testwork/node_host/${case})
    file(MAKE_DIRECTORY ${work})
    add_test(NAME node_host.${case}
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../hosts/node/run.sh $<TARGET_FILE_DIR:reader_dravik> ${case}
             WORKING_DIRECTORY ${work})
    set_tests_properties(node_host.${case} PROPERTIES LABELS host-runtime TIMEOUT 300)
  endforeach()
endif()
