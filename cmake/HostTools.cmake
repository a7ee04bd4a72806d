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

# The same tools and tests once more under ThreadSanitizer and once under
# AddressSanitizer with UndefinedBehaviorSanitizer (both come with Debian's
# gcc), each in a build of its own: the packer compresses on many threads,
# and its tests only show a race or a stray byte when a sanitizer watches.
option(TOLVO_HOST_SANITIZERS "Build the host tools' tests under the sanitizers" ON)
set(TOLVO_HOST_SANITIZER_BUILDS)
if(TOLVO_HOST_TESTS AND TOLVO_HOST_SANITIZERS)
    set(_sanitize_thread "-fsanitize=thread")
    set(_sanitize_address "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer")
    foreach(kind thread address)
        set(_bin ${CMAKE_BINARY_DIR}/host-${kind}/bin)
        set(TOLVO_HOST_${kind}_BIN ${_bin})
        ExternalProject_Add(host_tools_${kind}
            SOURCE_DIR ${CMAKE_SOURCE_DIR}/tools
            BINARY_DIR ${CMAKE_BINARY_DIR}/host-${kind}/build
            CMAKE_ARGS -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVO_SOURCE_DIR=${CMAKE_SOURCE_DIR}
                       -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${_bin}
                       -DTOLVO_HOST_TESTS=ON
                       "-DCMAKE_CXX_FLAGS=${_sanitize_${kind}}"
                       "-DCMAKE_EXE_LINKER_FLAGS=${_sanitize_${kind}}"
            BUILD_ALWAYS ON
            INSTALL_COMMAND ""
            BUILD_BYPRODUCTS ${_bin}/tolvo-host-tests ${_bin}/tolvo-pack ${_bin}/tolvo-sample)
        list(APPEND TOLVO_HOST_SANITIZER_BUILDS ${kind})
    endforeach()
endif()
