#!/bin/bash
# Every speed, memory and size goal of the installer, measured on the
# full-size payload under Wine, then printed as one table (docs/benchmarks.md):
# the install bench (RunInstallation against its floors, with the breakdown
# by phase), the start-up bench (with the integrity check's cost), the
# peer bench (NSIS, copies, sizes) and the slow-drive bench (a FUSE drive
# that writes like a USB stick; it skips with a line where FUSE is not usable).
#   bench/goals.sh [ROUNDS]
# SLOW_ROUNDS (default 3) sets the slow-drive bench's rounds: each takes
# about a minute and a half on its own drive and two more on the two drive
# shapes (SLOW_SHAPES="" leaves them out).
# BUILD_DIR, BENCH_BUILD_DIR and PEER_BUILD_DIR as for install_bench.sh and
# peer.sh. The full reports and the table land in $BENCH_BUILD_DIR/goals/.
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"
bench="${BENCH_BUILD_DIR:-$top/build-bench}"
rounds="${1:-15}"
out="$bench/goals"
mkdir -p "$out"

echo "goals: install bench ($rounds rounds)" >&2
"$top/bench/install_bench.sh" "$rounds" | tee "$out/install.txt"

echo "goals: start-up bench ($rounds rounds)" >&2
cmake --build "$bench" --target startup_bench minimal_dialog TolvoUsbSetup integrity_check -j "$(nproc)" >/dev/null
"$top/scripts/with-display.sh" "$bench/wine-run.sh" "$bench/startup_bench.exe" "$rounds" \
    "$bench/TolvoUsbSetup.exe" "$bench/minimal_dialog.exe" "$bench/integrity_check.exe" | tee "$out/startup.txt"

echo "goals: peer bench ($rounds rounds)" >&2
"$top/bench/peer.sh" "$rounds" | tee "$out/peer.txt"

echo "goals: slow-drive bench (${SLOW_ROUNDS:-3} rounds)" >&2
"$top/bench/slow-drive.sh" "${SLOW_ROUNDS:-3}" | tee "$out/slow-drive.txt"

{
    echo "| goal | measured | bound | verdict |"
    echo "|---|---|---|---|"
    for report in install startup peer slow-drive; do
        sed -n '/^goals:/,$p' "$out/$report.txt" |
            sed -n 's/^  \(.*[^ ]\)  *\([0-9][0-9.]*\)   goal <= \([0-9.]*\): \([A-Za-z]*\).*/| \1 | \2 | \3 | \4 |/p'
    done
} >"$out/table.md"
echo
echo "goals ($(date -u +%Y-%m-%d), $rounds rounds, medians of the rounds' own ratios):"
cat "$out/table.md"
