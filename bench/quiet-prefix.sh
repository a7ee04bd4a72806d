#!/bin/bash
# Makes the Wine prefix of a bench build (BUILD/wineprefix) and removes
# winemenubuilder.exe from it. Wine's shell starts that program for every
# shortcut it saves, to mirror the link on the Linux desktop; the DLL
# override that the tests set makes the started program quit, but the
# process start alone costs tens of milliseconds per shortcut. Windows has
# no such cost, so the benches time without it. Only the bench build's
# prefix loses the file; the tests' prefixes keep it.
#   bench/quiet-prefix.sh BUILD
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: quiet-prefix.sh BUILD}"
prefix="$build/wineprefix"
"$top/scripts/make-prefix.sh" "$prefix" "$build"
rm -f "$prefix/drive_c/windows/system32/winemenubuilder.exe"
