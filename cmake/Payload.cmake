# The payload: the suite's files, one zlib stream each, and the resource
# list payload.rc that the installer's resource script includes.
#
# PAYLOAD_DIR names the folder of the suite's files (named as in the payload
# catalogue, plus the carried-only resources). Left empty, the build makes
# the sample suite in build/sample-suite: generated data files, the glyph
# atlas from GNU Unifont, and small cross-built stand-ins for the programs.
set(TOLVO_PAYLOAD_RC_DIR ${CMAKE_BINARY_DIR}/payload)
set(TOLVO_PAYLOAD_RC ${TOLVO_PAYLOAD_RC_DIR}/payload.rc)
set(TOLVO_SAMPLE_DIR ${CMAKE_BINARY_DIR}/sample-suite)
set(TOLVO_SAMPLE_TEXT_DIR ${CMAKE_SOURCE_DIR}/tools/sample/text)
file(MAKE_DIRECTORY ${TOLVO_PAYLOAD_RC_DIR})

# GNU Unifont's glyphs, fetched into the build tree unless given.
set(TOLVO_UNIFONT_HEX "" CACHE FILEPATH "unifont.hex to build the glyph atlas from (empty: fetch it)")
set(TOLVO_UNIFONT_FILE ${TOLVO_UNIFONT_HEX})
if(NOT TOLVO_UNIFONT_FILE)
    set(TOLVO_UNIFONT_FILE ${CMAKE_BINARY_DIR}/unifont/unifont.hex)
    if(NOT EXISTS ${TOLVO_UNIFONT_FILE})
        execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/fetch-unifont.sh ${CMAKE_BINARY_DIR}/unifont
                        RESULT_VARIABLE _fetch_result)
        if(NOT _fetch_result EQUAL 0 AND NOT PAYLOAD_DIR)
            message(FATAL_ERROR "Cannot fetch unifont.hex for the glyph atlas; give -DTOLVO_UNIFONT_HEX=/path/to/unifont.hex")
        endif()
    endif()
endif()

if(PAYLOAD_DIR)
    get_filename_component(TOLVO_PAYLOAD_SOURCE ${PAYLOAD_DIR} ABSOLUTE)
    set(_payload_inputs)
else()
    set(TOLVO_PAYLOAD_SOURCE ${TOLVO_SAMPLE_DIR})

    # Stand-ins for the suite's programs: each names the program it replaces.
    set(_stub_programs
        "TVO.exe|the Tolvo input method"
        "TvoUsbLauncher.exe|starts the input method from the USB drive"
        "TvoUsbLauncher_Uninstall.exe|removes the input method from the USB drive"
        "TVOUnInstall.exe|the uninstaller of the suite"
        "ChineseTypingTutorial.exe|the Chinese typing tutorial"
        "Vexa7Show.exe|the number pad input method")
    set(_stub_files)
    set(_stub_copies)
    foreach(entry IN LISTS _stub_programs)
        string(REPLACE "|" ";" parts "${entry}")
        list(GET parts 0 file)
        list(GET parts 1 role)
        string(REGEX REPLACE "[^A-Za-z0-9]" "_" target "stub_${file}")
        get_filename_component(stem ${file} NAME_WE)
        add_executable(${target} WIN32 ${CMAKE_SOURCE_DIR}/tools/sample/stub/program_stub.c)
        target_compile_definitions(${target} PRIVATE "STUB_NAME=\"${file}\"" "STUB_ROLE=\"${role} (sample stand-in)\"")
        target_compile_options(${target} PRIVATE -Os -Wall)
        target_link_options(${target} PRIVATE -s -Wl,--no-insert-timestamp)
        target_link_libraries(${target} PRIVATE user32)
        set_target_properties(${target} PROPERTIES OUTPUT_NAME ${stem}
                              RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/stubs)
        list(APPEND _stub_files ${target})
        list(APPEND _stub_copies COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${TOLVO_SAMPLE_DIR}/${file})
    endforeach()
    add_library(stub_keyhook SHARED ${CMAKE_SOURCE_DIR}/tools/sample/stub/library_stub.c)
    target_compile_options(stub_keyhook PRIVATE -Os -Wall)
    target_link_options(stub_keyhook PRIVATE -s -Wl,--no-insert-timestamp)
    set_target_properties(stub_keyhook PROPERTIES PREFIX "" OUTPUT_NAME keyhook
                          RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/stubs
                          ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/stubs)
    list(APPEND _stub_files stub_keyhook)
    list(APPEND _stub_copies COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:stub_keyhook> ${TOLVO_SAMPLE_DIR}/keyhook.dll)

    add_custom_command(OUTPUT ${TOLVO_SAMPLE_DIR}/ChnBmp.bin
        COMMAND ${CMAKE_COMMAND} -E make_directory ${TOLVO_SAMPLE_DIR}
        COMMAND ${TOLVO_HOST_BIN}/tolvo-atlas ${TOLVO_UNIFONT_FILE} ${TOLVO_SAMPLE_DIR}/ChnBmp.bin
        DEPENDS ${TOLVO_HOST_BIN}/tolvo-atlas ${TOLVO_UNIFONT_FILE} host_tools
        COMMENT "Building the glyph atlas from GNU Unifont"
        VERBATIM)

    file(GLOB _sample_texts CONFIGURE_DEPENDS ${TOLVO_SAMPLE_TEXT_DIR}/*)
    set(_sample_stamp ${CMAKE_BINARY_DIR}/sample-suite.stamp)
    add_custom_command(OUTPUT ${_sample_stamp}
        COMMAND ${TOLVO_HOST_BIN}/tolvo-sample --atlas ${TOLVO_SAMPLE_DIR}/ChnBmp.bin
                ${TOLVO_SAMPLE_TEXT_DIR} ${TOLVO_SAMPLE_DIR}
        ${_stub_copies}
        COMMAND ${CMAKE_COMMAND} -E touch ${_sample_stamp}
        DEPENDS ${TOLVO_HOST_BIN}/tolvo-sample host_tools ${_sample_texts}
                ${TOLVO_SAMPLE_DIR}/ChnBmp.bin ${_stub_files}
        COMMENT "Generating the sample suite"
        VERBATIM)
    set(_payload_inputs ${_sample_stamp})
endif()

# The packer writes a dependency file naming every file it read, so a
# change to any of them packs again.
add_custom_command(OUTPUT ${TOLVO_PAYLOAD_RC}
    COMMAND ${TOLVO_HOST_BIN}/tolvo-pack --depfile ${TOLVO_PAYLOAD_RC_DIR}/payload.d
            ${TOLVO_PAYLOAD_SOURCE} ${TOLVO_PAYLOAD_RC_DIR}
    DEPENDS ${TOLVO_HOST_BIN}/tolvo-pack host_tools ${_payload_inputs}
    DEPFILE ${TOLVO_PAYLOAD_RC_DIR}/payload.d
    COMMENT "Packing the payload from ${TOLVO_PAYLOAD_SOURCE}"
    VERBATIM)
add_custom_target(tolvo_payload DEPENDS ${TOLVO_PAYLOAD_RC})
