# The slow-drive bench's accounting (bench/slowdrive_test.py): what a known
# sequence of requests is charged, on a clock of the check's own. Debian's
# python3 first, where python3-fusepy lives; it skips where that is missing.
find_program(TOLVO_BENCH_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(TOLVO_BENCH_PYTHON python3 REQUIRED)
add_test(NAME bench_slowdrive_accounting
         COMMAND ${TOLVO_BENCH_PYTHON} ${CMAKE_SOURCE_DIR}/bench/slowdrive_test.py)
set_tests_properties(bench_slowdrive_accounting PROPERTIES LABELS unit SKIP_RETURN_CODE 77 TIMEOUT 60)
