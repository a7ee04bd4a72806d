#!/bin/bash
# Slow-drive benchmark (not a test): the full-size payload installed onto a
# FUSE drive that writes like a USB stick (bench/slowdrive.py), by a raw
# copy, the libdeflate floor, /S and the NSIS peer, fresh, as a reinstall
# and as a reinstall of the same suite; the wizard's bar sampled every
# 100 ms; four drives at once against one; then the raw copy, /S and NSIS
# on a cheap and on a good stick. Skips with a line where FUSE is
# not usable. Its one dependency beyond the build's, Debian's python3-fusepy
# (with fuse3 for fusermount), is installed here when missing.
#   bench/slow-drive.sh [ROUNDS]
# BUILD_DIR: the normal build (default build/); PEER_BUILD_DIR: the build
# with the full-size payload that bench/peer.sh also uses (default build-peer/).
# SLOW_MIB_PER_S (default 20: 128 KiB writes at that speed), SLOW_SMALL_WRITE_MS
# (default 2: what a 4 KiB write costs; every write request pays a fixed part),
# SLOW_READ_MIB_PER_S (default four times the write speed) and SLOW_LATENCY_MS
# (default 2: a metadata update) set the drive. The goals are on the drives'
# device time, the sum of what each charged a run. SLOW_SHAPES
# (default "cheap,good"; empty for none) names the drive shapes of real
# sticks whose rows run beside it (slow_drive_bench.py's SHAPES).
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
peer="${PEER_BUILD_DIR:-$top/build-peer}"
if [ ! -e /dev/fuse ]; then
    echo "slow-drive bench: skipped, FUSE is not usable here (/dev/fuse is missing)"
    exit 0
fi
if ! /usr/bin/python3 -c 'import fusepy' 2>/dev/null || ! command -v fusermount3 >/dev/null; then
    if [ "$(id -u)" = 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q python3-fusepy fuse3 >/dev/null ||
            { apt-get update -q >/dev/null &&
              DEBIAN_FRONTEND=noninteractive apt-get install -y -q python3-fusepy fuse3 >/dev/null; }
    else
        echo "slow-drive bench: skipped, python3-fusepy and fuse3 are missing and installing them needs root"
        exit 0
    fi
fi
BUILD_DIR="$build" "$top/scripts/build.sh" >/dev/null
exec python3 "$top/bench/slow_drive_bench.py" --build "$build" --peer "$peer" --rounds "${1:-3}" \
    --mib-per-s "${SLOW_MIB_PER_S:-20}" --latency-ms "${SLOW_LATENCY_MS:-2}" \
    --small-write-ms "${SLOW_SMALL_WRITE_MS:-2}" \
    ${SLOW_READ_MIB_PER_S:+--read-mib-per-s "$SLOW_READ_MIB_PER_S"} --shapes "${SLOW_SHAPES-cheap,good}"
