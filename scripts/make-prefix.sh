#!/bin/bash
# Creates a 32-bit Wine prefix for tests when it does not exist yet:
# virtual desktop (frames, no 2 s stalls on hide), real user folders instead
# of links into $HOME, Wine's own fonts copied in, and a fontconfig that sees
# no CJK font (an English Windows without Chinese support).
# Usage: make-prefix.sh PREFIX BUILD_DIR
set -eu
prefix="$1"
build="$2"
here="$(cd "$(dirname "$0")" && pwd)"

mkdir -p "$build/fontconfig"
if [ ! -f "$build/fontconfig/fonts.conf" ]; then
    cat > "$build/fontconfig/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <dir>/usr/share/wine/fonts</dir>
  <cachedir>$build/fontconfig/cache</cachedir>
</fontconfig>
CONF
fi

[ -f "$prefix/.tolvo-ready" ] && exit 0

export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export FONTCONFIG_FILE="${FONTCONFIG_FILE:-$build/fontconfig/fonts.conf}"
rm -rf "$prefix"
wineboot -i >/dev/null 2>&1
wineserver -w
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 1024x768 /f >/dev/null 2>&1
wineserver -w
for link in "$prefix"/drive_c/users/*/*; do
    if [ -L "$link" ]; then rm -f "$link"; mkdir -p "$link"; fi
done
if [ -d /usr/share/wine/fonts ]; then
    cp -n /usr/share/wine/fonts/* "$prefix/drive_c/windows/Fonts/" 2>/dev/null || true
fi
touch "$prefix/.tolvo-ready"
