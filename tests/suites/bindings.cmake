# The bindings of bindings/ with their real runtimes on this build's module:
# Node.js (koffi) natively and, on win32, Node.js for Windows under Wine;
# natively also Mono for the .NET binding and Debian's python3. Not under the
# sanitizers, whose runtime these programs do not load.
set(bindings_dir ${CMAKE_CURRENT_LIST_DIR}/../../bindings)

# reader_add_binding_test(RUNTIME WHAT...): each a test in a folder of its
# own, through bindings/RUNTIME/test/run.sh: tests (bindings.RUNTIME), the
# minimal host of docs/host-guide.md (bindings.RUNTIME.minimal_host), the
# package as a host's project gets it (bindings.RUNTIME.package: npm pack
# and npm install, the wheel in a fresh venv, the .csproj), and the NuGet
# package with this build's DLL (bindings.dotnet.nuget).
function(reader_add_binding_test runtime)
  foreach(what ${ARGN})
    set(name bindings.${runtime})
    if(NOT what STREQUAL tests)
      string(REPLACE "-" "_" suffix ${what})
      set(name bindings.${runtime}.${suffix})
    endif()
    set(work ${CMAKE_BINARY_DIR}/testwork/${name})
    file(MAKE_DIRECTORY ${work})
    add_test(NAME ${name} COMMAND bash ${bindings_dir}/${runtime}/test/run.sh $<TARGET_FILE_DIR:reader_dravik> ${what}
             WORKING_DIRECTORY ${work})
    set_tests_properties(${name} PROPERTIES LABELS host-runtime TIMEOUT 300)
  endforeach()
endfunction()

if(NOT READER_SANITIZE)
  if(WIN32)
    reader_add_binding_test(node tests minimal-host)
    reader_add_binding_test(dotnet nuget)
  else()
    reader_add_binding_test(node tests minimal-host package)
    reader_add_binding_test(dotnet tests minimal-host package)
    reader_add_binding_test(python tests minimal-host package)
  endif()
endif()
