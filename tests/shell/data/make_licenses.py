#!/usr/bin/env python3
# Writes the licence streams of the shell tests (zlib, as the payload stores
# them). Run from this folder; the outputs are committed.
import zlib

def write(name, data):
    with open(name, "wb") as out:
        out.write(zlib.compress(data, 9))

cn_lines = ["软件许可协议", "", "第一条  本软件的版权属于拓沃公司。",
            "第二条  您可以把本软件装在您自己的USB盘上。", "第三条  请勿出售本软件。",
            "Tolvoran 2024"]
write("license_cn.z", "".join(l + "\r\n" for l in cn_lines).encode("gb2312"))

en_lines = [b"SOFTWARE LICENSE AGREEMENT", b"", b"1. The software belongs to Tolvoran.",
            b"2. You may install it on your own USB drive.", b"3. Do not sell it."]
write("license_en.z", b"".join(l + b"\r\n" for l in en_lines))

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
