#!/bin/bash
# Configures and builds the installer and its tests into build/ (or $BUILD_DIR).
# Extra arguments go to CMake's configure step, e.g. -DPAYLOAD_DIR=/path/to/suite.
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
"$top/scripts/setup.sh"
cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw32.cmake" "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
