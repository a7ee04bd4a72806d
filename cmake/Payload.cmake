# Placeholder until the packer lands: an empty payload list.
set(TOLVO_PAYLOAD_RC_DIR ${CMAKE_BINARY_DIR}/payload)
set(TOLVO_PAYLOAD_RC ${TOLVO_PAYLOAD_RC_DIR}/payload.rc)
file(MAKE_DIRECTORY ${TOLVO_PAYLOAD_RC_DIR})
if(NOT EXISTS ${TOLVO_PAYLOAD_RC})
    file(WRITE ${TOLVO_PAYLOAD_RC} "// no payload\n")
endif()
add_custom_target(tolvo_payload)
