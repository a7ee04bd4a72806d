#!/bin/bash
# Puts GNU Unifont's unifont.hex (with the package's copyright file and
# version) into DEST, for the glyph atlas. The Debian package is downloaded
# and unpacked, never installed: installing it would bring a CJK font that
# every program on the machine then sees. Does nothing when DEST already
# holds the file.
set -eu
dest="${1:?usage: fetch-unifont.sh DEST}"
[ -s "$dest/unifont.hex" ] && exit 0
mkdir -p "$dest"
work="$(mktemp -d "$dest/fetch.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"

apt_opts=()
[ "$(id -u)" -eq 0 ] && apt_opts=(-o APT::Sandbox::User=root)
if ! apt-get "${apt_opts[@]}" download unifont >/dev/null 2>&1; then
    # A fresh machine may have no package lists yet.
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get update -qq
    apt-get "${apt_opts[@]}" download unifont >/dev/null
fi
deb=(unifont_*.deb)
dpkg-deb -x "${deb[0]}" unpacked
hex=unpacked/usr/share/unifont/unifont.hex
if [ ! -f "$hex" ] && [ -f "$hex.gz" ]; then
    gunzip "$hex.gz"
fi
cp unpacked/usr/share/doc/unifont/copyright "$dest/copyright"
dpkg-deb -f "${deb[0]}" Version >"$dest/VERSION"
cp "$hex" "$dest/unifont.hex.tmp"
mv "$dest/unifont.hex.tmp" "$dest/unifont.hex"
echo "fetch-unifont: unifont $(cat "$dest/VERSION") in $dest"
