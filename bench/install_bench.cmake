# Install benchmark: RunInstallation against its floor, on a mapped drive.
#   cmake --build build --target run_install_bench
# TOLVO_BENCH_PAYLOAD_RC_DIR names the folder of the payload.rc to carry
# (default: the installer's own payload).
set(TOLVO_BENCH_PAYLOAD_RC_DIR ${TOLVO_PAYLOAD_RC_DIR} CACHE PATH "Folder of the payload.rc the install benchmark carries")
add_executable(install_bench ${CMAKE_SOURCE_DIR}/bench/install_bench.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/process_memory.cpp ${CMAKE_SOURCE_DIR}/bench/install_bench.rc)
target_link_libraries(install_bench PRIVATE tolvo_core ${ZLIB_STATIC} comctl32)
target_link_options(install_bench PRIVATE -static)
target_include_directories(install_bench PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/resources ${TOLVO_BENCH_PAYLOAD_RC_DIR})
set_source_files_properties(${CMAKE_SOURCE_DIR}/bench/install_bench.rc PROPERTIES
    OBJECT_DEPENDS "${TOLVO_BENCH_PAYLOAD_RC_DIR}/payload.rc;${CMAKE_SOURCE_DIR}/resources/dialogs.rc")
if(TOLVO_BENCH_PAYLOAD_RC_DIR STREQUAL TOLVO_PAYLOAD_RC_DIR)
    add_dependencies(install_bench tolvo_payload)
endif()
set_target_properties(install_bench PROPERTIES EXCLUDE_FROM_ALL ON)
add_custom_target(run_install_bench
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-display.sh ${CMAKE_BINARY_DIR}/wine-run.sh $<TARGET_FILE:install_bench>
    DEPENDS install_bench
    USES_TERMINAL
    COMMENT "Timing RunInstallation against its floor")
