#!/bin/bash
# Signed builds: makes a throwaway self-signed code-signing certificate,
# builds the installer twice with it in fresh build trees and checks that
#  - osslsigncode verifies both against that certificate,
#  - the two signed executables are equal byte for byte,
#  - the signature is only appended: the signed file holds the unsigned
#    build's bytes except the PE checksum and the certificate-table entry,
#    and the unsigned build carries no certificate table at all,
#  - the signed installer still installs under Wine (/S),
#  - a wrong password stops the build with a message and leaves no exe,
#  - a missing certificate stops the configure step with a message.
# Usage: signed_build.sh SOURCE_DIR FIRST_BUILD_DIR UNIFONT_HEX [PAYLOAD_DIR]
set -eu
source="$1"
first="$2"
unifont="$3"
payload="${4:-}"
work="$first/signed-check"
rm -rf "$work"
mkdir -p "$work/keys"
keys="$work/keys"
status=0
fail() { echo "signed_build: FAIL $*" >&2; status=1; }
# CMake wraps its messages: match on the log with line breaks undone.
said() { tr -s ' \n' ' ' <"$1" | grep -q -- "$2"; }

# The password lives in a file only; it is never put on a command line.
umask 077
head -c 18 /dev/urandom | base64 > "$keys/password.txt"
echo "not the password" > "$keys/wrong.txt"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tolvo throwaway test signer" \
    -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
    -keyout "$keys/key.pem" -out "$keys/cert.pem" >/dev/null 2>&1
openssl pkcs12 -export -in "$keys/cert.pem" -inkey "$keys/key.pem" -out "$keys/cert.p12" \
    -passout "file:$keys/password.txt"
umask 022

configure() {  # configure DIR EXTRA-ARGS...
    local dir="$1"
    shift
    local args=(-DCMAKE_TOOLCHAIN_FILE="$source/cmake/toolchain-mingw32.cmake"
                -DTOLVO_UNIFONT_HEX="$unifont" -DTOLVO_HOST_TESTS=OFF)
    [ -n "$payload" ] && args+=(-DPAYLOAD_DIR="$payload")
    cmake -S "$source" -B "$dir" "${args[@]}" "$@" >"$dir.log" 2>&1
}
build() {  # build DIR
    cmake --build "$1" --target TolvoUsbSetup -j "$(nproc)" >>"$1.log" 2>&1
}
signed_build() {  # signed_build DIR
    if ! configure "$1" -DSIGN_PKCS12="$keys/cert.p12" -DSIGN_PASSWORD_FILE="$keys/password.txt" ||
       ! build "$1"; then
        tail -30 "$1.log"
        fail "signed build in $1 failed"
        exit 1
    fi
}

signed_build "$work/a"
signed_build "$work/b"
a="$work/a/TolvoUsbSetup.exe"
b="$work/b/TolvoUsbSetup.exe"
unsigned="$first/TolvoUsbSetup.exe"

if grep -qF "$(cat "$keys/password.txt")" "$work/a.log" "$work/a/CMakeCache.txt"; then
    fail "the password shows in the build log or the CMake cache"
fi
for exe in "$a" "$b"; do
    if ! osslsigncode verify -in "$exe" -CAfile "$keys/cert.pem" >"$exe.verify" 2>&1 ||
       ! grep -q "Signature verification: ok" "$exe.verify"; then
        cat "$exe.verify"
        fail "osslsigncode does not verify $exe against the test certificate"
    fi
done
grep -q "SHA256" "$a.verify" || fail "the signature's digest is not SHA-256: $(grep -i digest "$a.verify" | head -2)"
cmp "$a" "$b" || fail "two signed builds of the same inputs differ"

# The unsigned build's bytes, unchanged by the option's absence.
if ! python3 - "$unsigned" "$a" <<'PY'
import struct, sys
unsigned = open(sys.argv[1], "rb").read()
signed = open(sys.argv[2], "rb").read()
def header(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0"
    optional = pe + 24
    assert struct.unpack_from("<H", data, optional)[0] == 0x10B, "not PE32"
    return optional + 64, optional + 96 + 4 * 8   # CheckSum, data directory 4 (security)
checksum, security = header(unsigned)
address, size = struct.unpack_from("<II", unsigned, security)
if (address, size) != (0, 0):
    sys.exit("the unsigned build carries a certificate table (%#x, %d)" % (address, size))
s_address, s_size = struct.unpack_from("<II", signed, security)
if s_address < len(unsigned) or s_address + s_size != len(signed):
    sys.exit("the signature is not appended after the unsigned bytes")
def masked(data):
    data = bytearray(data[:len(unsigned)])
    data[checksum:checksum + 4] = b"\0" * 4
    data[security:security + 8] = b"\0" * 8
    return bytes(data)
if masked(signed) != masked(unsigned):
    sys.exit("the signed build differs from the unsigned one beyond checksum and signature")
if any(signed[len(unsigned):s_address]):
    sys.exit("the padding before the signature is not zero")
print("signed_build: the signature adds %d bytes to the %d-byte unsigned installer"
      % (len(signed) - len(unsigned), len(unsigned)))
PY
then
    fail "the signed build is not the unsigned build plus a signature"
fi

# Still an installer: an unattended install under Wine onto drive M:.
if ! "$first/wine-run.sh" "$a" /S /D=M; then
    fail "the signed installer's /S install did not exit 0"
fi

# A wrong password: the build stops, says why, and no exe is left.
configure "$work/a" -DSIGN_PASSWORD_FILE="$keys/wrong.txt" || fail "reconfigure with the wrong password failed"
if build "$work/a"; then
    fail "the build with a wrong password succeeded"
fi
said "$work/a.log" "Signing .*TolvoUsbSetup.exe with .*cert.p12 failed .*wrong password" || fail "no clear message for the wrong password: $(tail -5 "$work/a.log")"
[ -e "$a" ] && fail "a wrong password left $a behind"
[ -e "$a.signing" ] && fail "a wrong password left $a.signing behind"

# A missing certificate: the configure step stops with the file's name.
if configure "$work/c" -DSIGN_PKCS12="$keys/missing.p12" -DSIGN_PASSWORD_FILE="$keys/password.txt"; then
    fail "configuring with a missing certificate succeeded"
fi
said "$work/c.log" "SIGN_PKCS12: no certificate file .*missing.p12" || fail "no clear message for the missing certificate: $(tail -5 "$work/c.log")"

if [ $status -eq 0 ]; then
    echo "signed_build: signed twice, identical, verified, installs; wrong password and missing certificate refused"
    rm -rf "$work"
fi
exit $status
