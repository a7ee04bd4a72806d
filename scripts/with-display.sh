#!/bin/bash
# Runs a command with a private Xvfb display, stopped afterwards.
set -u
file="${TMPDIR:-/tmp}/xvfb.$$"
xvfb=""
# A loaded machine can take seconds to start a server, and one that loses
# the race for a display number exits: wait while it lives, then try again.
for attempt in 1 2 3; do
    : >"$file"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$file" >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 300); do
        [ -s "$file" ] && break
        kill -0 "$xvfb" 2>/dev/null || break
        sleep 0.1
    done
    [ -s "$file" ] && break
    kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
done
if [ ! -s "$file" ]; then
    rm -f "$file"
    echo "with-display: Xvfb did not start" >&2
    exit 2
fi
export DISPLAY=":$(cat "$file")"
rm -f "$file"
"$@"
rc=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit $rc
