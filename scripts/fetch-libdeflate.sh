#!/bin/bash
# Puts the sources of Debian's libdeflate (bookworm: 1.14) into DEST/src,
# with Debian's copyright file and the version, for the installer's
# inflater. The source package comes through a private source list in DEST,
# so the system's apt configuration stays as it is; apt checks the files
# against the signed Sources index. Does nothing when DEST already holds
# the sources.
set -eu
dest="${1:?usage: fetch-libdeflate.sh DEST}"
[ -s "$dest/src/lib/deflate_decompress.c" ] && exit 0
mkdir -p "$dest"
work="$(mktemp -d "$dest/fetch.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The Debian mirror the system itself uses.
mirror="$("$(dirname "$0")/debian-mirror.sh" || true)"
mirror="${mirror:-http://deb.debian.org/debian}"
suite="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"

echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main" >"$work/sources.list"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial"
apt_opts=(-o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
          -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache" -qq)
[ "$(id -u)" -eq 0 ] && apt_opts+=(-o APT::Sandbox::User=root)
(cd "$work" && apt-get "${apt_opts[@]}" update && apt-get "${apt_opts[@]}" source --download-only libdeflate) >/dev/null

# Debian's one patch concerns armhf only; the upstream tarball is the source.
orig=("$work"/libdeflate_*.orig.tar.*)
mkdir -p "$work/src"
tar -xf "${orig[0]}" -C "$work/src" --strip-components=1
tar -xf "$work"/libdeflate_*.debian.tar.* -C "$work" debian/copyright
cp "$work/debian/copyright" "$dest/copyright"
dsc=("$work"/libdeflate_*.dsc)
sed -n 's/^Version: //p' "${dsc[0]}" >"$dest/VERSION"
rm -rf "$dest/src"
mv "$work/src" "$dest/src"
echo "fetch-libdeflate: libdeflate $(cat "$dest/VERSION") in $dest"
