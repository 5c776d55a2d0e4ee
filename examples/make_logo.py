#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws examples/logo.png, the picture the example script encodes.

Run once; the PNG is committed. A colour picture on purpose: a light
gradient and a grey shadow that the ink threshold turns white, dark red
letters and a dark teal band that it turns black, and large blank and full
areas that the packed form stores as long runs. Standard library only.
"""
import struct
import sys
import zlib

WIDTH, HEIGHT = 196, 96  # the width is not a multiple of 8, on purpose

FONT = {  # 5 x 7 letters, one string of five bits per row
    "Z": ["11111", "00001", "00010", "00100", "01000", "10000", "11111"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
}


def text_cells(text, scale, left, top):
    """The pixels that the letters of text cover, at that scale and place."""
    cells = set()
    for i, letter in enumerate(text):
        x0 = left + i * 6 * scale
        for row, bits in enumerate(FONT[letter]):
            for column, bit in enumerate(bits):
                if bit == "1":
                    for dy in range(scale):
                        for dx in range(scale):
                            cells.add((x0 + column * scale + dx, top + row * scale + dy))
    return cells


def picture():
    title = text_cells("ZORVEK", 4, (WIDTH - (6 * 24 - 4)) // 2, 14)
    shadow = {(x + 2, y + 2) for x, y in title}
    subtitle = text_cells("BITMAP", 2, (WIDTH - (6 * 12 - 2)) // 2, 63)
    rows = []
    for y in range(HEIGHT):
        row = bytearray()
        for x in range(WIDTH):
            if 50 <= y < 90:  # the band
                colour = (230, 240, 200) if (x, y) in subtitle else (20, 60, 80)
            elif (x, y) in title:
                colour = (150, 20, 40)
            elif (x, y) in shadow:
                colour = (150, 150, 150)
            else:  # pale yellow to pale blue
                t = x / (WIDTH - 1)
                colour = (round(255 - 40 * t), round(245 - 15 * t), round(200 + 55 * t))
            row += bytes(colour)
        rows.append(row)
    return rows


def png(rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)  # 8-bit RGB
    data = zlib.compress(b"".join(b"\x00" + row for row in rows), 9)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) + chunk(b"IEND", b"")


if __name__ == "__main__":
    target = sys.argv[1] if len(sys.argv) > 1 else "logo.png"
    with open(target, "wb") as out:
        out.write(png(picture()))
