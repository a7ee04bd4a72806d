#!/bin/bash
# Packing benchmark on a payload of the real build's sizes (66,997,287 bytes
# installed). Generates the full-size payload once into BUILD_DIR, then
# prints the packed total against zlib -9 and the packing time.
# Usage: bench/pack_bench.sh [BUILD_DIR]   (after scripts/build.sh)
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-${BUILD_DIR:-$top/build}}"
bin="$build/host/bin"
payload="$build/bench-payload"
atlas="$build/sample-suite/ChnBmp.bin"
[ -x "$bin/tolvo-pack-bench" ] || { echo "pack_bench: build first (scripts/build.sh)" >&2; exit 1; }
[ -f "$atlas" ] || { echo "pack_bench: $atlas is missing; build the sample suite first" >&2; exit 1; }

stamp="$payload/.generated"
if [ ! -f "$stamp" ] || [ "$bin/tolvo-sample" -nt "$stamp" ]; then
    rm -rf "$payload"
    "$bin/tolvo-sample" --full-size --atlas "$atlas" "$top/tools/sample/text" "$payload"
    touch "$stamp"
fi
"$bin/tolvo-pack-bench" "$payload"
