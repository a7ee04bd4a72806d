#!/bin/bash
# Builds the installer from the sample suite and runs it under 32-bit Wine,
# as on an English Windows without Chinese support, with drive E: mapped to
# build/drive-e. With a display the wizard opens for you; without one it is
# walked with its default answers on a private Xvfb display, leaving the
# installed drive in build/drive-e and a picture of every page and message
# in build/screenshots/run/.
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
"$top/scripts/build.sh" "$@"
mode=--walk
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    mode=--interactive
fi
exec python3 "$top/tests/e2e/run_wizard.py" --build "$build" --exe "$build/TolvoUsbSetup.exe" \
     --probe "$build/tests/e2e/e2e_probe.exe" "$mode"
