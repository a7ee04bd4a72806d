#!/usr/bin/env python3
"""Writes test_atlas.z: a 241,664-byte atlas image (four 512 x 944 sheets,
1 bit a pixel, 0 = ink) as one zlib stream, for the text tests.

Every cell carries its own glyph index, so a cell copied from the wrong
place, shifted by a pixel or mirrored shows up in a pixel comparison:
  row 0        ink at the left pixel only (orientation mark)
  rows 2, 3    the index, ink where a bit is 1 (row 3 reversed)
  rows 5, 6    the sheet number and the cell's column, ink where a bit is 1
  rows 8..15   a diagonal stroke from the top left, 2 pixels wide
Usage: make_test_atlas.py OUTPUT
"""
import sys
import zlib

SHEETS, WIDTH, HEIGHT = 4, 512, 944
ROW_BYTES = WIDTH // 8
COLUMNS, ROWS = WIDTH // 16, HEIGHT // 16


def cell_rows(index, sheet, column):
    ink = [0] * 16
    ink[0] = 0x8000
    ink[2] = index & 0xFFFF
    ink[3] = int(format(index & 0xFFFF, "016b")[::-1], 2)
    ink[5] = 0x8000 >> sheet | 0x0F00
    ink[6] = column << 3 | 0x0003
    for r in range(8, 16):
        ink[r] = (0xC000 >> (r - 8)) & 0xFFFF
    return [~v & 0xFFFF for v in ink]


def main():
    image = bytearray(SHEETS * ROW_BYTES * HEIGHT)
    for sheet in range(SHEETS):
        for row in range(ROWS):
            for column in range(COLUMNS):
                index = (sheet * ROWS + row) * COLUMNS + column
                for r, bits in enumerate(cell_rows(index, sheet, column)):
                    offset = sheet * ROW_BYTES * HEIGHT + (row * 16 + r) * ROW_BYTES + column * 2
                    image[offset] = bits >> 8
                    image[offset + 1] = bits & 0xFF
    assert len(image) == 241664
    with open(sys.argv[1], "wb") as out:
        out.write(zlib.compress(bytes(image), 9))


if __name__ == "__main__":
    main()
