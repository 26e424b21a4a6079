# Where an install puts things. The release package (cmake/packaging.cmake)
# is exactly an install, zipped, so this is also the package's layout:
#
#   folder       what                                               component
#   bin/         Windows: the module; both: reader-console and      module, tools
#                every other program a host developer runs
#                (reader-viewer on Windows, trace2scenario)
#   bin/lib160-spy/                                                 tools
#                the SDK spy, a Lib160 of its own, apart from the
#                module so that it is never taken for the SDK
#   lib/         import libraries (.dll.a, .lib) and the .def;      development
#                natively the module itself; lib/cmake/reader_dravik
#   include/     the public header                                  development
#   simulator/   the simulated Lib160 and the kx stand-in, apart    simulator
#                so that nobody deploys them with the module
#   docs/ examples/ bindings/                                       docs
#
# Anything joins with one install() line in its own CMakeLists.txt, naming a
# destination and a component from here; a new tool, for example:
#   install(TARGETS my-tool RUNTIME DESTINATION ${READER_INSTALL_BIN} COMPONENT tools)
# Nothing else needs to change: the package takes whatever is installed and
# lists it in SHA256SUMS.
set(READER_INSTALL_BIN bin)
set(READER_INSTALL_SPY ${READER_INSTALL_BIN}/lib160-spy)
set(READER_INSTALL_LIB lib)
set(READER_INSTALL_INCLUDE include)
set(READER_INSTALL_SIMULATOR simulator)
set(READER_INSTALL_DOCS docs)
set(READER_INSTALL_EXAMPLES examples)
set(READER_INSTALL_BINDINGS bindings)
set(READER_INSTALL_CMAKE ${READER_INSTALL_LIB}/cmake/reader_dravik)
# The module: a DLL goes with the programs on Windows, a shared object to lib/.
if(WIN32)
  set(READER_INSTALL_MODULE ${READER_INSTALL_BIN})
else()
  set(READER_INSTALL_MODULE ${READER_INSTALL_LIB})
endif()
