# Host tools (packer, atlas builder, sample-suite generator) are built with
# the machine's own compiler in a nested native build.
include(ExternalProject)
set(TOLVO_HOST_BIN ${CMAKE_BINARY_DIR}/host/bin)
ExternalProject_Add(host_tools
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/tools
    BINARY_DIR ${CMAKE_BINARY_DIR}/host/build
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DTOLVO_SOURCE_DIR=${CMAKE_SOURCE_DIR}
               -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${TOLVO_HOST_BIN}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${TOLVO_HOST_BIN}/tolvo-pack ${TOLVO_HOST_BIN}/tolvo-atlas ${TOLVO_HOST_BIN}/tolvo-sample)
