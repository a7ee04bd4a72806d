#!/bin/bash
# Installs what the build and the tests need, when it is missing (Debian 12).
set -eu
packages=(cmake make g++ pkg-config mingw-w64 g++-mingw-w64-i686 gcc-mingw-w64-i686
          libz-mingw-w64-dev googletest libdeflate-dev zlib1g-dev
          wine wine32:i386 fonts-wine xvfb xauth xdotool x11-utils imagemagick
          python3 fonts-wqy-microhei nsis osslsigncode openssl)
# The sanitizers' run-time libraries for the host tools' second and third builds
# (g++ brings them too).
packages+=(libasan8 libtsan2 libubsan1)
# The locales the test machines name; setfacl for the unprivileged test run;
# xz to unpack Debian's libdeflate sources; git for a signed build's signing
# time (the last commit's), also where the checkout came without it.
packages+=(locales acl xz-utils git)
# The end-to-end drives that keep other bytes than written: a FUSE drive
# (bench/slowdrive.py) on Debian's fusepy, fusermount from fuse3.
packages+=(python3-fusepy fuse3)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    echo "setup: installing ${missing[*]}"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $sudo dpkg --add-architecture i386
    fi
    $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
        --no-install-recommends "${missing[@]}" >/dev/null
fi

# Without the glibc locale of its LANG, Wine's Unix side runs in ASCII and
# cannot open a folder whose name has letters beyond it.
for l in en_US zh_CN; do
    if ! locale -a 2>/dev/null | grep -qix "$l.utf-\?8"; then
        sudo=""
        [ "$(id -u)" -ne 0 ] && sudo=sudo
        echo "setup: generating the locale $l.UTF-8"
        $sudo localedef -i "$l" -f UTF-8 "$l.UTF-8"
    fi
done

# GNU Unifont's glyphs for the glyph atlas, unpacked into the build tree
# (never installed: the package would make a CJK font visible system-wide).
top="$(cd "$(dirname "$0")/.." && pwd)"
# The fetch works in a folder of its own: a relative BUILD_DIR is made whole.
build="${BUILD_DIR:-$top/build}"
mkdir -p "$build"
"$top/scripts/fetch-unifont.sh" "$(cd "$build" && pwd)/unifont"
