#!/bin/bash
# Runs a command with a private Xvfb display, stopped afterwards.
set -u
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"${TMPDIR:-/tmp}/xvfb.$$" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do
    [ -s "${TMPDIR:-/tmp}/xvfb.$$" ] && break
    sleep 0.1
done
export DISPLAY=":$(cat "${TMPDIR:-/tmp}/xvfb.$$")"
rm -f "${TMPDIR:-/tmp}/xvfb.$$"
"$@"
rc=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit $rc
