#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the pictures of golden_bytes.txt into a folder (by default
tests/cli/data/golden/). The files are committed and the test reads those,
never a fresh run of this script: the hashes hold what the tool drew from
exactly these bytes. This is kept to show how they were made, with the
standard library alone (no Pillow, whose output may change between
versions), and a generator of its own for the noise (Python's random is not
promised to give the same numbers in every version).

Run it again only to add a picture, and keep the committed files of the
others: another zlib may compress the same pixels into other bytes, which
the hashes would not mind but which would no longer be the files that 1.2.0
read."""
import pathlib
import struct
import sys
import zlib


class Noise:
    """A 32-bit LCG (Numerical Recipes' constants): the same numbers everywhere."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self, span):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return (self.state >> 16) % span


def clamp(v):
    return max(0, min(255, int(round(v))))


def png(path, width, height, colour_type, bit_depth, rows, palette=None, transparency=None, exif=None):
    """rows: one bytes object a row, samples already packed at bit_depth."""

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, 0))
    if palette is not None:
        out += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if transparency is not None:
        out += chunk(b"tRNS", bytes(transparency))
    if exif is not None:
        out += chunk(b"eXIf", exif)
    out += chunk(b"IDAT", zlib.compress(b"".join(b"\0" + row for row in rows), 9))
    out += chunk(b"IEND", b"")
    path.write_bytes(out)


def photo(folder):
    """A photo-like RGB picture: smooth colour ramps, a soft bright disc and
    a dark one, grain over all of it; every tone control and method shows."""
    w, h = 100, 61
    noise = Noise(1)
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            disc = max(0.0, 1.0 - ((x - 30) ** 2 + (y - 25) ** 2) / 400.0)
            shadow = max(0.0, 1.0 - ((x - 75) ** 2 + (y - 45) ** 2) / 300.0)
            base = (30 + 200 * x / (w - 1), 20 + 210 * y / (h - 1), 220 - 180 * (x + y) / (w + h - 2))
            grain = noise.next(25) - 12
            row += bytes(clamp(c + 90 * disc - 110 * shadow + grain) for c in base)
        rows.append(bytes(row))
    png(folder / "photo-100x61-rgb.png", w, h, 2, 8, rows)


GLYPHS = {
    "A": ("01110", "10001", "10001", "11111", "10001", "10001", "10001"),
    "B": ("11110", "10001", "10001", "11110", "10001", "10001", "11110"),
    "E": ("11111", "10000", "10000", "11110", "10000", "10000", "11111"),
    "I": ("01110", "00100", "00100", "00100", "00100", "00100", "01110"),
    "K": ("10001", "10010", "10100", "11000", "10100", "10010", "10001"),
    "M": ("10001", "11011", "10101", "10101", "10001", "10001", "10001"),
    "N": ("10001", "11001", "10101", "10011", "10001", "10001", "10001"),
    "O": ("01110", "10001", "10001", "10001", "10001", "10001", "01110"),
    "P": ("11110", "10001", "10001", "11110", "10000", "10000", "10000"),
    "R": ("11110", "10001", "10001", "11110", "10100", "10010", "10001"),
    "T": ("11111", "00100", "00100", "00100", "00100", "00100", "00100"),
    "V": ("10001", "10001", "10001", "10001", "10001", "01010", "00100"),
    "Z": ("11111", "00001", "00010", "00100", "01000", "10000", "11111"),
    "1": ("00100", "01100", "00100", "00100", "00100", "00100", "01110"),
    "2": ("01110", "10001", "00001", "00010", "00100", "01000", "11111"),
    "0": ("01110", "10001", "10011", "10101", "11001", "10001", "01110"),
    " ": ("00000",) * 7,
}


def text(folder):
    """A page-like grey picture: two lines of letters, each font pixel 1.5
    pixels so that edges fall half on a pixel (grey), dark ink on paper lit
    unevenly (lighter on the left), for the thresholds, local above all."""
    w, h = 117, 37
    lines = ("ZORVEK BITMAP", "PRINT 1 2 0")
    sub = 2  # drawn at twice the size, each font pixel 3 units, then averaged
    ink = [[0] * (w * sub) for _ in range(h * sub)]
    for n, line in enumerate(lines):
        top = (3 + n * 17) * sub
        for i, letter in enumerate(line):
            left = 3 * sub + i * 17
            for gy, bits in enumerate(GLYPHS[letter]):
                for gx, bit in enumerate(bits):
                    if bit == "1":
                        for yy in range(3):
                            for xx in range(3):
                                y, x = top + gy * 3 + yy, left + gx * 3 + xx
                                if y < h * sub and x < w * sub:
                                    ink[y][x] = 1
    noise = Noise(2)
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            cover = sum(ink[y * sub + dy][x * sub + dx] for dy in range(sub) for dx in range(sub)) / (sub * sub)
            paper = 248 - 80 * x / (w - 1) + noise.next(7) - 3
            row.append(clamp(paper + (22 - paper) * cover))
        rows.append(bytes(row))
    png(folder / "text-117x37-grey.png", w, h, 0, 8, rows)


def small_grey(folder):
    """A picture smaller than a byte's row: 13 pixels, 91 in all, which the
    packed form cuts to 88."""
    w, h = 13, 7
    rows = [bytes((x * 19 + y * 37 + 5) % 256 for x in range(w)) for y in range(h)]
    png(folder / "grey-13x7.png", w, h, 0, 8, rows)


def rgba(folder):
    """Colour over alpha: opaque on the left, transparent on the right (its
    colour there must not show), partial between, and a band of each alpha
    across the bottom rows."""
    w, h = 37, 23
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            r, g, b = (x * 7) % 256, (y * 11) % 256, (255 - x * 5 - y * 3) % 256
            if y >= h - 4:
                a = (0, 255, 128, 1)[(x // 3) % 4]
            elif x < 12:
                a = 255
            elif x < 25:
                a = (x - 12) * 255 // 12
            else:
                a = 0
                r, g, b = (0, 0, 0) if y % 2 else (255, 40, 200)
            row += bytes((r, g, b, a))
        rows.append(bytes(row))
    png(folder / "rgba-37x23.png", w, h, 6, 8, rows)


def palette(folder):
    """Sixteen colours at four bits a pixel, two of them transparent through
    tRNS (one wholly, one partly)."""
    w, h = 41, 29
    colours = [(i * 17, (i * 53) % 256, 255 - i * 13) for i in range(16)]
    alpha = [255] * 14 + [0, 100]
    rows = []
    for y in range(h):
        indices = [((x // 3) + (y // 4) * 5) % 16 for x in range(w)] + [0]
        rows.append(bytes((indices[i] << 4) | indices[i + 1] for i in range(0, w, 2)))
    png(folder / "palette-41x29.png", w, h, 3, 4, rows, palette=colours, transparency=alpha)


def grey16(folder):
    """Sixteen-bit grey whose low bytes are not copies of the high ones: how
    the tool takes 16 bits to 8 shows."""
    w, h = 29, 17
    rows = [b"".join(struct.pack(">H", (x * 2311 + y * 4099 + 129) % 65536) for x in range(w)) for y in range(h)]
    png(folder / "grey16-29x17.png", w, h, 0, 16, rows)


def grey_alpha(folder):
    w, h = 19, 11
    rows = [bytes(v for x in range(w) for v in ((x * 13 + y * 7) % 256, (x * 29 + y * 41) % 256)) for y in range(h)]
    png(folder / "grey-alpha-19x11.png", w, h, 4, 8, rows)


def turned(folder):
    """A picture stored on its side with EXIF orientation 6 (turn clockwise
    to view): honoured, or ignored with --no-orientation."""
    w, h = 31, 17
    rows = [bytes(255 if (x < 6 and y < 4) else (x * 8 + y * 3) % 256 for x in range(w)) for y in range(h)]
    exif = b"MM\0*\0\0\0\x08" + struct.pack(">HHHIHH", 1, 0x0112, 3, 1, 6, 0) + struct.pack(">I", 0)
    png(folder / "turned6-31x17.png", w, h, 0, 8, rows, exif=exif)


def bmp(folder):
    """A 24-bit bottom-up BMP, read by the tool itself; 21 pixels of 3 bytes
    leave each row one byte short of four."""
    w, h = 21, 13
    stride = (w * 3 + 3) // 4 * 4
    pixels = bytearray()
    for y in reversed(range(h)):
        row = bytearray()
        for x in range(w):
            row += bytes(((x * 12) % 256, (y * 19) % 256, ((x + y) * 9) % 256))  # blue, green, red
        pixels += row + bytes(stride - len(row))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    (folder / "rgb-21x13.bmp").write_bytes(header + info + pixels)


def pgm(folder):
    w, h = 64, 40
    noise = Noise(3)
    data = bytes(clamp(128 + 100 * ((x - 32) / 32) * ((y - 20) / 20) + noise.next(41) - 20) for y in range(h) for x in range(w))
    (folder / "grey-64x40.pgm").write_bytes(b"P5\n%d %d\n255\n" % (w, h) + data)


def main():
    folder = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).parent / "data" / "golden"
    folder.mkdir(parents=True, exist_ok=True)
    for make in (photo, text, small_grey, rgba, palette, grey16, grey_alpha, turned, bmp, pgm):
        make(folder)


if __name__ == "__main__":
    main()
