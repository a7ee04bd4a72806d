#!/usr/bin/env python3
# Writes the licence streams at the size limit for the shell tests (zlib, as
# the payload stores them). Run from this folder; the outputs are committed.
import zlib

def write(name, data):
    with open(name, "wb") as out:
        out.write(zlib.compress(data, 9))

# The largest text that still fits with its terminator: numbered lines,
# far more than the list takes, cut to 65,535 bytes.
body = b""
i = 0
while len(body) < 65535:
    body += ("第%04d行" % i).encode("gb2312") + b"\r\n"
    i += 1
write("license_max_cn.z", body[:65535])

# One byte too long.
line = b"This line is part of a licence text that is too long to fit.\r\n"
write("license_over_en.z", (line * 1100)[:65536])
