# reader_dravik's CMake package: the imported target reader_dravik::reader_dravik
# (the module, its import library and the public header).
include(${CMAKE_CURRENT_LIST_DIR}/reader_dravikTargets.cmake)

# The target names MinGW's import library (libreader_dravik.dll.a). MSVC and
# clang in MSVC mode (clang-cl) link the COFF one beside it instead,
# reader_dravik.lib: lld-link and link.exe do not take the other.
if(MSVC OR CMAKE_C_SIMULATE_ID STREQUAL "MSVC" OR CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
  get_target_property(_reader_dravik_configs reader_dravik::reader_dravik IMPORTED_CONFIGURATIONS)
  foreach(_reader_dravik_config ${_reader_dravik_configs})
    get_target_property(_reader_dravik_implib reader_dravik::reader_dravik IMPORTED_IMPLIB_${_reader_dravik_config})
    get_filename_component(_reader_dravik_implib "${_reader_dravik_implib}" DIRECTORY)
    if(EXISTS "${_reader_dravik_implib}/reader_dravik.lib")
      set_property(TARGET reader_dravik::reader_dravik PROPERTY
                   IMPORTED_IMPLIB_${_reader_dravik_config} "${_reader_dravik_implib}/reader_dravik.lib")
    else()
      set(reader_dravik_FOUND FALSE)
      set(reader_dravik_NOT_FOUND_MESSAGE "an MSVC build needs ${_reader_dravik_implib}/reader_dravik.lib")
    endif()
  endforeach()
  unset(_reader_dravik_configs)
  unset(_reader_dravik_config)
  unset(_reader_dravik_implib)
endif()
