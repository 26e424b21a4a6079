# The release package and the CMake package of the module. The layout and the
# rule by which anything joins it are in install_layout.cmake.

# The licence, the notices of what the binaries link and the changes, at
# the package's top.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION . COMPONENT docs)
# Documents, examples and bindings go as folders: whatever they hold.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${READER_INSTALL_DOCS} COMPONENT docs)
# The package has a README of its own, at its top: how to run the demo from
# the unpacked package and how to deploy (the tree's README is about the
# source tree).
set(READER_VERSION ${PROJECT_VERSION})
configure_file(${PROJECT_SOURCE_DIR}/cmake/package_readme.md ${CMAKE_BINARY_DIR}/package/README.md @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/README.md DESTINATION . COMPONENT docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${READER_INSTALL_EXAMPLES} COMPONENT docs)
if(EXISTS ${PROJECT_SOURCE_DIR}/bindings)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/bindings/ DESTINATION ${READER_INSTALL_BINDINGS} COMPONENT docs
          PATTERN node_modules EXCLUDE PATTERN __pycache__ EXCLUDE)
endif()

# find_package(reader_dravik) gives the imported target reader_dravik::reader_dravik.
include(CMakePackageConfigHelpers)
install(EXPORT reader_dravikTargets NAMESPACE reader_dravik:: DESTINATION ${READER_INSTALL_CMAKE}
        COMPONENT development)
# The version file also refuses a consumer of the other pointer size: a
# 64-bit build cannot use the 32-bit module.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/reader_dravikConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/reader_dravikConfig.cmake
              ${CMAKE_BINARY_DIR}/reader_dravikConfigVersion.cmake
        DESTINATION ${READER_INSTALL_CMAKE} COMPONENT development)

# CPack zips (natively tars) the install into reader_dravik-<version>-<target>.
# First it strips every binary there into the symbols archive beside the
# package, then writes SHA256SUMS over every file.
set(CPACK_PACKAGE_NAME reader_dravik)
set(CPACK_PACKAGE_VENDOR ${READER_COMPANY})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME reader_dravik-${PROJECT_VERSION}-win32)
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME reader_dravik-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_symbols.cmake
                            ${PROJECT_SOURCE_DIR}/cmake/package_checksums.cmake)
set(CPACK_READER_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_READER_CMAKE ${CMAKE_COMMAND})
include(CPack)
