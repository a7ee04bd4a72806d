# Start-up benchmark: the installer's first painted page against a minimal
# dialog program started the same way.
#   cmake --build build --target run_startup_bench
add_executable(minimal_dialog WIN32 ${CMAKE_SOURCE_DIR}/bench/minimal_dialog.cpp ${CMAKE_SOURCE_DIR}/bench/minimal_dialog.rc)
target_link_libraries(minimal_dialog PRIVATE user32)
target_link_options(minimal_dialog PRIVATE ${TOLVO_LINK_FLAGS})
target_include_directories(minimal_dialog PRIVATE ${CMAKE_SOURCE_DIR}/resources)
add_executable(startup_bench ${CMAKE_SOURCE_DIR}/bench/startup_bench.cpp)
target_link_libraries(startup_bench PRIVATE user32)
target_include_directories(startup_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_link_options(startup_bench PRIVATE -static)
set_target_properties(minimal_dialog startup_bench PROPERTIES EXCLUDE_FROM_ALL ON)
add_custom_target(run_startup_bench
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-display.sh ${CMAKE_BINARY_DIR}/wine-run.sh $<TARGET_FILE:startup_bench>
            9 $<TARGET_FILE:TolvoUsbSetup> $<TARGET_FILE:minimal_dialog>
    DEPENDS startup_bench minimal_dialog TolvoUsbSetup
    USES_TERMINAL
    COMMENT "Timing the installer's start-up against a minimal dialog program")
