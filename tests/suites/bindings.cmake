# The bindings of bindings/ with their real runtimes on this build's module:
# Node.js (koffi) natively and, on win32, Node.js for Windows under Wine;
# natively also Mono for the .NET binding and Debian's python3. Each suite,
# and each binding's minimal host of docs/host-guide.md on the simulated
# reader. Not under the sanitizers, whose runtime these programs do not load.
set(bindings_dir ${CMAKE_CURRENT_LIST_DIR}/../../bindings)

# reader_add_binding_test(RUNTIME): its suite and its minimal host, each in a
# folder of its own, through bindings/RUNTIME/test/run.sh.
function(reader_add_binding_test runtime)
  foreach(what tests minimal-host)
    set(name bindings.${runtime})
    if(what STREQUAL minimal-host)
      set(name bindings.${runtime}.minimal_host)
    endif()
    set(work ${CMAKE_BINARY_DIR}/testwork/${name})
    file(MAKE_DIRECTORY ${work})
    add_test(NAME ${name} COMMAND bash ${bindings_dir}/${runtime}/test/run.sh $<TARGET_FILE_DIR:reader_dravik> ${what}
             WORKING_DIRECTORY ${work})
    set_tests_properties(${name} PROPERTIES LABELS host-runtime TIMEOUT 300)
  endforeach()
endfunction()

if(NOT READER_SANITIZE)
  reader_add_binding_test(node)
  if(NOT WIN32)
    reader_add_binding_test(dotnet)
    reader_add_binding_test(python)
  endif()
endif()
