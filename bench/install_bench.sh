#!/bin/bash
# Runs the install benchmark on the full-size payload: generates the
# full-size sample suite with the host tools of the normal build, packs it
# into a build folder of its own, and times RunInstallation against its
# floor under Wine on a mapped drive, in the bench build's own prefix with
# winemenubuilder removed (bench/quiet-prefix.sh).
#   bench/install_bench.sh [ROUNDS]
# BUILD_DIR: the normal build (default build/); BENCH_BUILD_DIR: the bench's
# (default build-bench/). PAYLOAD_DIR, when set, is packed instead.
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
bench="${BENCH_BUILD_DIR:-$top/build-bench}"
rounds="${1:-9}"

BUILD_DIR="$build" "$top/scripts/build.sh" >/dev/null
suite="${PAYLOAD_DIR:-$bench/full-size-suite}"
if [ -z "${PAYLOAD_DIR:-}" ] && [ ! -f "$bench/full-size-suite.done" ]; then
    mkdir -p "$bench"
    "$build/host/bin/tolvo-sample" --full-size --atlas "$build/sample-suite/ChnBmp.bin" \
        "$top/tools/sample/text" "$suite"
    touch "$bench/full-size-suite.done"
fi
cmake -S "$top" -B "$bench" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw32.cmake" \
      -DPAYLOAD_DIR="$suite" >/dev/null
cmake --build "$bench" --target install_bench -j "$(nproc)" >/dev/null
"$top/bench/quiet-prefix.sh" "$bench"
cd "$bench"
"$top/scripts/with-display.sh" "$bench/wine-run.sh" "$bench/install_bench.exe" "$rounds"
