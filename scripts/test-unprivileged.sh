#!/bin/bash
# Runs tests of a built tree as a throwaway unprivileged user (made here and
# removed afterwards). Only an ordinary user gets Windows' refusal to write a
# read-only file from Wine, and only there does Wine keep the hidden bit
# solely when the bits are set in the right order.
# Usage (as root): test-unprivileged.sh BUILD_DIR [ctest arguments...]
#   default ctest arguments: the in-process tests and the typical English walk,
#   but test_dll_search, which plants DLLs beside its own program in root's
#   build tree (the DLL search does not depend on the user's rights)
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
shift
[ $# -gt 0 ] || set -- -R '^(test_.*|e2e_walk_en)$' -E '^test_dll_search$'
if [ "$(id -u)" -ne 0 ]; then
    echo "test-unprivileged: run as root (it creates a throwaway user)" >&2
    exit 2
fi

user="tolvot$$"
# Inside the build tree, not /tmp: a noexec /tmp would keep Wine from
# mapping the programs of the prefix.
work="$(mktemp -d "$build/unprivileged.XXXXXX")"
granted=()
cleanup() {
    for d in "${granted[@]}"; do setfacl -x "u:$user" "$d" 2>/dev/null || true; done
    # A wineserver outlives its last program by a few seconds.
    for _ in $(seq 40); do
        userdel "$user" 2>/dev/null && break
        sleep 0.5
    done
    chmod -R u+w "$work" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
useradd --no-create-home --home-dir "$work/home" --shell /bin/false "$user"
mkdir -p "$work/home" "$work/ctest"

# The user reads the build and source trees where root keeps them; grant it
# passage through folders closed to others (a clone under /root), nothing more.
source_dir="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")"
for tree in "$build" "$source_dir"; do
    d="$tree"
    while [ "$d" != / ]; do
        if ! runuser -u "$user" -- test -x "$d"; then
            setfacl -m "u:$user:x" "$d"
            granted+=("$d")
        fi
        d="$(dirname "$d")"
    done
done

# Its own copy of the test prefix (Wine refuses a prefix of another owner),
# its own runs, and a ctest tree of its own that includes the build's tests
# (ctest writes its logs where it is started).
cp -a "$build/wineprefix" "$work/wineprefix"
rm -f "$work/wineprefix/wineserver"
echo "subdirs(\"$build\")" > "$work/ctest/CTestTestfile.cmake"
chown -R "$user:" "$work"

echo "test-unprivileged: running as $user (uid $(id -u "$user"))"
cd "$work/ctest"
runuser -u "$user" -- env -i PATH="$PATH" HOME="$work/home" USER="$user" LOGNAME="$user" \
    TOLVO_WINEPREFIX="$work/wineprefix" TOLVO_WORK_DIR="$work/runs" TOLVO_E2E_DIR="$work/e2e" \
    "$here/with-display.sh" \
    ctest --output-on-failure --timeout 900 -j "$(nproc)" "$@"
