# Signs EXE in place with osslsigncode (cmake -P). The signature is made
# into a side file that replaces EXE only when signing succeeded; on any
# failure EXE is removed, so that no unsigned or half-signed installer is
# left where the signed one is expected, and the next build links it anew.
# Inputs: EXE, PKCS12, PASSWORD_FILE (may be empty), SIGN_TIME, OSSLSIGNCODE.
set(_signing "${EXE}.signing")
file(REMOVE "${_signing}")
set(_password_args)
if(PASSWORD_FILE)
    set(_password_args -readpass "${PASSWORD_FILE}")
endif()
execute_process(
    COMMAND "${OSSLSIGNCODE}" sign -pkcs12 "${PKCS12}" ${_password_args} -h sha256
            -time "${SIGN_TIME}" -n "Tolvoran Chinese Input Engine Installer"
            -in "${EXE}" -out "${_signing}"
    RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
if(NOT _result EQUAL 0 OR NOT EXISTS "${_signing}")
    file(REMOVE "${_signing}" "${EXE}")
    string(STRIP "${_output}" _output)
    message(FATAL_ERROR "Signing ${EXE} with ${PKCS12} failed (wrong password or not a "
                        "PKCS#12 code-signing certificate?); the executable was removed.\n"
                        "osslsigncode said:\n${_output}")
endif()
file(RENAME "${_signing}" "${EXE}")
