#!/bin/bash
# Installs what is missing, builds, and runs every test under Wine on a
# private Xvfb display. ctest's summary is the last thing printed.
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
"$top/scripts/build.sh" "$@"
cd "$build"
"$top/scripts/with-display.sh" ctest --output-on-failure --timeout 900
