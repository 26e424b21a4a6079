# Run by CPack once everything is installed into its staging folder, before
# SHA256SUMS is written: every program and library there is stripped, and
# its debug information goes into the symbols archive beside the package
# (<package>-symbols.zip, or .tar.gz beside a .tar.gz). The archive has the
# package's own top folder, with X.debug at the path of each binary X, so
# that unpacked over the package each X.debug lands beside X, where a
# debugger looks for it; X names it, with its checksum, in a debug link.
set(root ${CPACK_TEMPORARY_DIRECTORY})
set(stage ${CPACK_TOPLEVEL_DIRECTORY}/symbols)
set(symbols ${stage}/${CPACK_PACKAGE_FILE_NAME})
file(REMOVE_RECURSE ${stage})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${error}")
  endif()
endfunction()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
foreach(file ${files})
  file(READ ${root}/${file} magic LIMIT 4 HEX)
  # PE images start with "MZ", ELF files with 7F "ELF".
  if(NOT magic MATCHES "^4d5a" AND NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  get_filename_component(folder ${symbols}/${file} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  run(${CPACK_READER_OBJCOPY} --only-keep-debug ${root}/${file} ${symbols}/${file}.debug)
  run(${CPACK_READER_OBJCOPY} --strip-all --add-gnu-debuglink=${symbols}/${file}.debug ${root}/${file})
endforeach()

if(CPACK_GENERATOR STREQUAL "ZIP")
  set(archive ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}-symbols.zip)
  set(create cf ${archive} --format=zip)
else()
  set(archive ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}-symbols.tar.gz)
  set(create czf ${archive})
endif()
file(REMOVE ${archive})
execute_process(COMMAND ${CPACK_READER_CMAKE} -E tar ${create} ${CPACK_PACKAGE_FILE_NAME}
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the symbols archive ${archive} was not made")
endif()
message(STATUS "symbols: ${archive}")
