# Authenticode signing of TolvoUsbSetup.exe, when a certificate is given:
#   -DSIGN_PKCS12=cert.p12 -DSIGN_PASSWORD_FILE=pass.txt
# The password is only ever read from its file by osslsigncode; it never
# appears on a command line, in the cache or in a log. Without SIGN_PKCS12
# the executable is left exactly as the linker wrote it.
set(SIGN_PKCS12 "" CACHE FILEPATH "PKCS#12 file with the code-signing certificate and key (empty: unsigned)")
set(SIGN_PASSWORD_FILE "" CACHE FILEPATH "File whose first line is the PKCS#12 password")
set(SIGN_TIME "" CACHE STRING "Signing time, Unix seconds (empty: SOURCE_DATE_EPOCH, else the source's last commit)")

# Changing any signing setting must relink (and so re-sign or un-sign) the
# executable even when no source changed: the link depends on this file,
# which is rewritten only when the settings change.
set(_sign_stamp ${CMAKE_BINARY_DIR}/signing-settings.txt)

if(NOT SIGN_PKCS12)
    file(CONFIGURE OUTPUT ${_sign_stamp} CONTENT "unsigned\n")
    set_property(TARGET TolvoUsbSetup APPEND PROPERTY LINK_DEPENDS ${_sign_stamp})
    return()
endif()

get_filename_component(_sign_pkcs12 "${SIGN_PKCS12}" ABSOLUTE)
if(NOT EXISTS "${_sign_pkcs12}" OR IS_DIRECTORY "${_sign_pkcs12}")
    message(FATAL_ERROR "SIGN_PKCS12: no certificate file ${_sign_pkcs12}")
endif()
set(_sign_password "")
if(SIGN_PASSWORD_FILE)
    get_filename_component(_sign_password "${SIGN_PASSWORD_FILE}" ABSOLUTE)
    if(NOT EXISTS "${_sign_password}" OR IS_DIRECTORY "${_sign_password}")
        message(FATAL_ERROR "SIGN_PASSWORD_FILE: no password file ${_sign_password}")
    endif()
endif()
find_program(OSSLSIGNCODE osslsigncode)
if(NOT OSSLSIGNCODE)
    message(FATAL_ERROR "SIGN_PKCS12 is set but osslsigncode is not installed (scripts/setup.sh installs it)")
endif()

# A fixed signing time from the build's inputs keeps a signed build
# reproducible: the same sources give the same signature bytes.
set(_sign_time "${SIGN_TIME}")
if(NOT _sign_time AND DEFINED ENV{SOURCE_DATE_EPOCH})
    set(_sign_time "$ENV{SOURCE_DATE_EPOCH}")
endif()
if(NOT _sign_time)
    find_program(_sign_git git)
    if(_sign_git)
        execute_process(COMMAND ${_sign_git} -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
                        OUTPUT_VARIABLE _sign_time OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE _sign_git_result ERROR_QUIET)
        if(NOT _sign_git_result EQUAL 0)
            set(_sign_time "")
        endif()
    endif()
endif()
if(NOT _sign_time MATCHES "^[0-9]+$")
    message(FATAL_ERROR "No signing time: the sources are not a git checkout; set SIGN_TIME or SOURCE_DATE_EPOCH (Unix seconds)")
endif()

file(CONFIGURE OUTPUT ${_sign_stamp}
     CONTENT "signed\n${_sign_pkcs12}\n${_sign_password}\n${_sign_time}\n")
set_property(TARGET TolvoUsbSetup APPEND PROPERTY LINK_DEPENDS ${_sign_stamp} ${_sign_pkcs12})
if(_sign_password)
    set_property(TARGET TolvoUsbSetup APPEND PROPERTY LINK_DEPENDS ${_sign_password})
endif()
add_custom_command(TARGET TolvoUsbSetup POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:TolvoUsbSetup> -DPKCS12=${_sign_pkcs12}
            -DPASSWORD_FILE=${_sign_password} -DSIGN_TIME=${_sign_time} -DOSSLSIGNCODE=${OSSLSIGNCODE}
            -P ${CMAKE_SOURCE_DIR}/cmake/SignExe.cmake
    VERBATIM)
message(STATUS "TolvoUsbSetup.exe is signed with ${_sign_pkcs12}, signing time ${_sign_time}")
