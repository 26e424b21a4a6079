# The bindings of bindings/ with their real runtimes on this build's module:
# Node.js (koffi) natively and, on win32, Node.js for Windows under Wine;
# natively also Mono for the .NET binding and Debian's python3. Not under the
# sanitizers, whose runtime those programs do not load.
set(bindings_dir ${CMAKE_CURRENT_LIST_DIR}/../../bindings)
set(READER_PYTHON /usr/bin/python3 CACHE FILEPATH "The python3 of the Python binding's tests")

# reader_add_binding_test(NAME COMMAND...): in a folder of its own.
function(reader_add_binding_test name)
  set(work ${CMAKE_BINARY_DIR}/testwork/${name})
  file(MAKE_DIRECTORY ${work})
  add_test(NAME ${name} COMMAND ${ARGN} WORKING_DIRECTORY ${work})
  set_tests_properties(${name} PROPERTIES LABELS host-runtime TIMEOUT 300)
endfunction()

if(NOT READER_SANITIZE)
  reader_add_binding_test(bindings.node bash ${bindings_dir}/node/test/run.sh $<TARGET_FILE_DIR:reader_dravik>)
endif()
if(NOT WIN32 AND NOT READER_SANITIZE)
  reader_add_binding_test(bindings.dotnet bash ${bindings_dir}/dotnet/test/run.sh $<TARGET_FILE_DIR:reader_dravik>)
  reader_add_binding_test(bindings.python ${READER_PYTHON} ${bindings_dir}/python/test_reader_dravik.py
                          $<TARGET_FILE_DIR:reader_dravik>)
endif()
