#!/bin/bash
# Builds the installer a second time, in a fresh build tree, from the same
# sources, Unifont file and payload folder, and compares the outputs byte for
# byte: the sample suite (when generated), the packed streams, their
# manifest, the resource list and the executable.
# Usage: reproducible_build.sh SOURCE_DIR FIRST_BUILD_DIR UNIFONT_HEX [PAYLOAD_DIR]
set -eu
source="$1"
first="$2"
unifont="$3"
payload="${4:-}"
second="$first/reproducible-check"
rm -rf "$second"
args=(-DCMAKE_TOOLCHAIN_FILE="$source/cmake/toolchain-mingw32.cmake" -DTOLVO_UNIFONT_HEX="$unifont"
      -DTOLVO_HOST_TESTS=OFF)
[ -n "$payload" ] && args+=(-DPAYLOAD_DIR="$payload")
if ! cmake -S "$source" -B "$second" "${args[@]}" >"$second.log" 2>&1 ||
   ! cmake --build "$second" --target TolvoUsbSetup -j "$(nproc)" >>"$second.log" 2>&1; then
    tail -40 "$second.log"
    echo "reproducible_build: the second build failed" >&2
    exit 1
fi

status=0
if [ -z "$payload" ]; then
    diff -r -q "$first/sample-suite" "$second/sample-suite" || status=1
fi
for f in "$first"/payload/*.z "$first/payload/manifest.bin" "$first/payload/payload.rc"; do
    cmp "$f" "$second/payload/$(basename "$f")" || status=1
done
cmp "$first/TolvoUsbSetup.exe" "$second/TolvoUsbSetup.exe" || status=1
if [ $status -eq 0 ]; then
    echo "reproducible_build: $(stat -c %s "$first/TolvoUsbSetup.exe")-byte installer identical in both builds"
    rm -rf "$second" "$second.log"
fi
exit $status
