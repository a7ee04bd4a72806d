"""Screenshots of the X display as plain RGB pictures, and PNG files of them."""

import struct
import subprocess
import zlib


class Picture:
    def __init__(self, width, height, data):
        self.width = width
        self.height = height
        self.data = data  # RGB, 3 bytes a pixel, rows top to bottom

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return self.data[i], self.data[i + 1], self.data[i + 2]

    def crop(self, box):
        left, top, right, bottom = box
        left, top = max(0, left), max(0, top)
        right, bottom = min(self.width, right), min(self.height, bottom)
        rows = []
        for y in range(top, bottom):
            start = (y * self.width + left) * 3
            rows.append(self.data[start:start + (right - left) * 3])
        return Picture(right - left, bottom - top, b"".join(rows))

    def row(self, y):
        start = y * self.width * 3
        return self.data[start:start + self.width * 3]

    def save_png(self, path):
        raw = b"".join(b"\x00" + self.row(y) for y in range(self.height))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body +
                    struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
            f.write(chunk(b"IEND", b""))

    def ink_rows(self, is_ink):
        """Each row as an int whose bit (width - 1 - x) is set where is_ink(pixel)."""
        cache = {}
        rows = []
        for y in range(self.height):
            bits = 0
            row = self.row(y)
            for x in range(self.width):
                rgb = row[3 * x:3 * x + 3]
                ink = cache.get(rgb)
                if ink is None:
                    ink = cache[rgb] = bool(is_ink(tuple(rgb)))
                bits = (bits << 1) | ink
            rows.append(bits)
        return rows


def capture(env):
    """The whole X screen of the display in env["DISPLAY"]."""
    geometry = subprocess.run(["xdotool", "getdisplaygeometry"], env=env, check=True,
                              stdout=subprocess.PIPE, timeout=30).stdout.split()
    width, height = int(geometry[0]), int(geometry[1])
    data = subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "rgb:-"],
                          env=env, check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=60).stdout
    if len(data) != width * height * 3:
        raise AssertionError("screenshot of %d bytes for %dx%d" % (len(data), width, height))
    return Picture(width, height, data)
