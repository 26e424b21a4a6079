# A stand-in SDK that needs a library of its own beside it, in a folder of
# its own (bin/needs-helper: Lib160 and lib160_helper), for the tests of how
# the module loads the SDK and of what reader-console --check says about the
# SDK's own libraries.
add_library(lib160_helper SHARED ${CMAKE_CURRENT_LIST_DIR}/../support/lib160_helper.c)
target_compile_definitions(lib160_helper PRIVATE LIB160_HELPER_BUILDING)
target_include_directories(lib160_helper PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../support)
add_library(lib160_needs_helper SHARED ${CMAKE_CURRENT_LIST_DIR}/../support/sdk_needs_helper.c)
target_include_directories(lib160_needs_helper PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(lib160_needs_helper PRIVATE lib160_helper)
set_target_properties(lib160_needs_helper PROPERTIES OUTPUT_NAME Lib160)
target_link_options(lib160_needs_helper PRIVATE ${READER_KILL_AT})
foreach(target lib160_helper lib160_needs_helper)
  set_target_properties(${target} PROPERTIES PREFIX "" C_VISIBILITY_PRESET hidden
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/needs-helper
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/needs-helper
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/needs-helper
    # Natively the SDK finds its helper beside itself, as a vendor's would.
    INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
endforeach()
