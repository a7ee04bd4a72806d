# libdeflate, the installer's inflater: Debian's source package, fetched
# into the build tree at configure time (scripts/fetch-libdeflate.sh) and
# cross-built here as a static library. Only its decompression half is
# built, and its CRC-32 for the payload manifest: the installer inflates
# and checks, and never compresses.
set(TOLVO_LIBDEFLATE_DIR "" CACHE PATH "libdeflate source tree to build (empty: fetch Debian's)")
set(TOLVO_LIBDEFLATE_SOURCE ${TOLVO_LIBDEFLATE_DIR})
if(NOT TOLVO_LIBDEFLATE_SOURCE)
    set(TOLVO_LIBDEFLATE_SOURCE ${CMAKE_BINARY_DIR}/libdeflate/src)
    if(NOT EXISTS ${TOLVO_LIBDEFLATE_SOURCE}/lib/deflate_decompress.c)
        execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/fetch-libdeflate.sh ${CMAKE_BINARY_DIR}/libdeflate
                        RESULT_VARIABLE _libdeflate_fetch)
        if(NOT _libdeflate_fetch EQUAL 0)
            message(FATAL_ERROR "Cannot fetch libdeflate's sources; give -DTOLVO_LIBDEFLATE_DIR=/path/to/libdeflate")
        endif()
    endif()
endif()

add_library(tolvo_libdeflate STATIC
    ${TOLVO_LIBDEFLATE_SOURCE}/lib/deflate_decompress.c
    ${TOLVO_LIBDEFLATE_SOURCE}/lib/zlib_decompress.c
    ${TOLVO_LIBDEFLATE_SOURCE}/lib/adler32.c
    ${TOLVO_LIBDEFLATE_SOURCE}/lib/crc32.c
    ${TOLVO_LIBDEFLATE_SOURCE}/lib/utils.c
    ${TOLVO_LIBDEFLATE_SOURCE}/lib/x86/cpu_features.c)
target_include_directories(tolvo_libdeflate PUBLIC ${TOLVO_LIBDEFLATE_SOURCE})
target_compile_options(tolvo_libdeflate PRIVATE -O2)

# The installer inflates through libdeflate alone; only the tests and
# benchmarks that check streams with stock zlib link it (tests/exe checks
# that no zlib code reaches the installer).
target_link_libraries(tolvo_core PUBLIC tolvo_libdeflate)
