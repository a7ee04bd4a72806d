#!/bin/bash
# Turns the visual theme of a Wine prefix off (ThemeActive "0" in user.reg);
# no wineserver may run for the prefix meanwhile.
#   bench/theme-off.sh PREFIX
set -eu
reg="${1:?usage: theme-off.sh PREFIX}/user.reg"
sed -i 's/^"ThemeActive"="1"/"ThemeActive"="0"/' "$reg"
if grep -q '^"ThemeActive"="1"' "$reg"; then
    echo "theme-off: the theme of $reg is still on" >&2
    exit 1
fi
