# reader_dravik's CMake package: the imported target reader_dravik::reader_dravik
# (the module, its import library and the public header).
include(${CMAKE_CURRENT_LIST_DIR}/reader_dravikTargets.cmake)
