# Host tools (packer, atlas builder, sample-suite generator, their tests and
# the packing benchmark) are built with the machine's own compiler in a
# nested native build.
include(ExternalProject)
set(TOLVO_HOST_BIN ${CMAKE_BINARY_DIR}/host/bin)
option(TOLVO_HOST_TESTS "Build and register the host tools' tests" ON)
set(TOLVO_HOST_TOOLS tolvo-pack tolvo-atlas tolvo-sample tolvo-pack-bench)
set(TOLVO_HOST_TEST_PROGRAMS tolvo-host-tests)
set(_host_byproducts)
foreach(tool IN LISTS TOLVO_HOST_TOOLS TOLVO_HOST_TEST_PROGRAMS)
    list(APPEND _host_byproducts ${TOLVO_HOST_BIN}/${tool})
endforeach()
ExternalProject_Add(host_tools
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/tools
    BINARY_DIR ${CMAKE_BINARY_DIR}/host/build
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DTOLVO_SOURCE_DIR=${CMAKE_SOURCE_DIR}
               -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${TOLVO_HOST_BIN}
               -DTOLVO_HOST_TESTS=${TOLVO_HOST_TESTS}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${_host_byproducts})
