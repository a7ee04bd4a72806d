# Start-up benchmark: the installer's first painted page against a minimal
# dialog program started the same way, and the start-up integrity check
# over the same payload timed in processes of its own.
#   cmake --build build --target run_startup_bench
add_executable(minimal_dialog WIN32 ${CMAKE_SOURCE_DIR}/bench/minimal_dialog.cpp ${CMAKE_SOURCE_DIR}/bench/minimal_dialog.rc)
target_link_libraries(minimal_dialog PRIVATE user32)
target_link_options(minimal_dialog PRIVATE ${TOLVO_LINK_FLAGS})
target_include_directories(minimal_dialog PRIVATE ${CMAKE_SOURCE_DIR}/resources)
add_executable(integrity_check ${CMAKE_SOURCE_DIR}/bench/integrity_check.cpp ${CMAKE_SOURCE_DIR}/bench/integrity_check.rc)
target_link_libraries(integrity_check PRIVATE tolvo_core)
target_link_options(integrity_check PRIVATE ${TOLVO_LINK_FLAGS})
target_include_directories(integrity_check PRIVATE ${TOLVO_PAYLOAD_RC_DIR})
set_source_files_properties(${CMAKE_SOURCE_DIR}/bench/integrity_check.rc PROPERTIES OBJECT_DEPENDS "${TOLVO_PAYLOAD_RC}")
add_dependencies(integrity_check tolvo_payload)
add_executable(startup_bench ${CMAKE_SOURCE_DIR}/bench/startup_bench.cpp)
target_link_libraries(startup_bench PRIVATE user32)
target_include_directories(startup_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_link_options(startup_bench PRIVATE -static)
set_target_properties(minimal_dialog startup_bench integrity_check PROPERTIES EXCLUDE_FROM_ALL ON)
add_custom_target(run_startup_bench
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-display.sh ${CMAKE_BINARY_DIR}/wine-run.sh $<TARGET_FILE:startup_bench>
            9 $<TARGET_FILE:TolvoUsbSetup> $<TARGET_FILE:minimal_dialog> $<TARGET_FILE:integrity_check>
    DEPENDS startup_bench minimal_dialog TolvoUsbSetup integrity_check
    USES_TERMINAL
    COMMENT "Timing the installer's start-up against a minimal dialog program")
