#!/bin/bash
# Installs what is missing, builds, and runs every test under Wine, in
# parallel on every core (each test has its own displays and prefixes).
# Run by root, the in-process tests and the typical walk then run again as a
# throwaway unprivileged user (scripts/test-unprivileged.sh). ctest's summary
# is the last thing printed.
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
"$top/scripts/build.sh" "$@"
cd "$build"
status=0
"$top/scripts/with-display.sh" ctest --output-on-failure --timeout 900 -j "$(nproc)" || status=$?
if [ "$(id -u)" -eq 0 ]; then
    echo "test: again as an unprivileged user"
    "$top/scripts/test-unprivileged.sh" "$build" || status=$?
fi
exit $status
