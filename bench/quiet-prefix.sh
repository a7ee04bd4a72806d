#!/bin/bash
# Makes the Wine prefix of a bench build (BUILD/wineprefix) without two
# costs that Windows does not have:
# - winemenubuilder.exe: Wine's shell starts it for every shortcut it saves,
#   to mirror the link on the Linux desktop; the DLL override that the tests
#   set makes the started program quit, but the process start alone costs
#   tens of milliseconds per shortcut.
# - the visual theme: a new Wine prefix has its "Light" theme active, and
#   Wine draws a themed progress bar from the theme's bitmaps in software,
#   about 12 ms for each repaint of the wizard's bar, where a plain GDI fill
#   of the same bar takes 0.01 ms: a cost of Wine's theme renderer, not of
#   the program. Measured, 15 repaints took 190 ms of a 480 ms run.
# Only the bench build's prefix is changed; the tests' prefixes keep both.
#   bench/quiet-prefix.sh BUILD
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: quiet-prefix.sh BUILD}"
prefix="$build/wineprefix"
"$top/scripts/make-prefix.sh" "$prefix" "$build"
rm -f "$prefix/drive_c/windows/system32/winemenubuilder.exe"
"$top/bench/theme-off.sh" "$prefix"
