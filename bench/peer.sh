#!/bin/bash
# Peer benchmark (not a test): the full-size payload installed by our
# installer, by an NSIS zlib installer of the same files and by a plain copy,
# under the same Wine. Prints the times, their ratios and the two sizes.
#   bench/peer.sh [ROUNDS]
# BUILD_DIR: the normal build (default build/); PEER_BUILD_DIR: the bench's
# own build with the full-size payload (default build-peer/).
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
peer="${PEER_BUILD_DIR:-$top/build-peer}"
BUILD_DIR="$build" "$top/scripts/build.sh" >/dev/null
exec python3 "$top/bench/peer_bench.py" --build "$build" --peer "$peer" --rounds "${1:-5}"
