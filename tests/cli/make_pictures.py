#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the pictures that cli_test.sh feeds the tool, into the current
directory: one grey picture in every format and variant the tool reads,
beside the PNG it must encode alike; flat greys as JPEG; transparent
logos; a picture turned by each orientation; damaged files. Made with
Pillow and libtiff's tiffcp, and by hand where neither writes the variant."""
import io
import struct
import subprocess
import zlib

from PIL import Image, ImageOps

W, H = 41, 29


def gradient():
    """Every grey level along diagonals: dithering shows any level read wrong."""
    im = Image.new("L", (W, H))
    im.putdata([(x * 6 + y * 5) % 256 for y in range(H) for x in range(W)])
    return im


def pattern():
    im = Image.new("1", (W, H))
    im.putdata([255 if ((x * 7 + y * 3) % 5 < 2) != (x == y) else 0 for y in range(H) for x in range(W)])
    return im


def tiff_bilevel(im, min_is_white):
    """A one-strip uncompressed 1-bit TIFF, written by hand: Pillow writes
    only min-is-black."""
    row = (W + 7) // 8
    data = bytearray()
    for y in range(H):
        bits = bytearray(row)
        for x in range(W):
            white = im.getpixel((x, y)) != 0
            if white != min_is_white:
                bits[x // 8] |= 0x80 >> (x % 8)
        data += bits
    entries = [(256, 3, 1, W), (257, 3, 1, H), (258, 3, 1, 1), (259, 3, 1, 1), (262, 3, 1, 0 if min_is_white else 1),
               (273, 4, 1, 0), (277, 3, 1, 1), (278, 3, 1, H), (279, 4, 1, len(data))]
    ifd_at = 8 + len(data)
    out = bytearray(b"II*\0" + struct.pack("<I", ifd_at)) + data
    out += struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if tag == 273:
            value = 8
        out += struct.pack("<HHI", tag, kind, count) + (struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value))
    out += struct.pack("<I", 0)
    return bytes(out)


def pam(im, depth, tupltype, maxval=255):
    data = bytearray()
    for y in range(H):
        for x in range(W):
            g = im.getpixel((x, y))
            samples = {1: [g], 2: [g, 255], 3: [g, g, g], 4: [g, g, g, 255]}[depth]
            for s in samples:
                v = s * maxval // 255
                data += bytes([v]) if maxval < 256 else struct.pack(">H", v)
    header = f"P7\nWIDTH {W}\nHEIGHT {H}\nDEPTH {depth}\nMAXVAL {maxval}\n# a comment\nTUPLTYPE {tupltype}\nENDHDR\n"
    return header.encode() + bytes(data)


def jpeg_segments(data):
    """The offsets of a JPEG's markers up to its first scan, and the scan's."""
    at, marks = 2, []
    while True:
        marks.append(at)
        length = struct.unpack(">H", data[at + 2: at + 4])[0]
        if data[at + 1] == 0xDA:
            return marks
        at += 2 + length


def jpeg_warnings(grey):
    """JPEGs with a flaw that libjpeg warns of. warn-*: no pixel lost, the
    picture is drawn as warn-clean.jpg; bad-*: data missing, refused."""
    clean = io.BytesIO()
    grey.save(clean, "JPEG", quality=90)
    data = clean.getvalue()
    open("warn-clean.jpg", "wb").write(data)
    marks = jpeg_segments(data)
    sos = marks[-1]
    # Stray bytes between two header segments, and before the end marker.
    open("warn-before-sos.jpg", "wb").write(data[:sos] + b"\0\0\0" + data[sos:])
    open("warn-before-eoi.jpg", "wb").write(data[:-2] + b"\x12\x34" + data[-2:])
    dqt = marks[1]
    open("warn-twice.jpg", "wb").write(data[:dqt] + b"\0\0" + data[dqt:sos] + b"\0\0\0" + data[sos:])
    # A JFIF segment of a revision libjpeg does not know.
    jfif = data.index(b"JFIF\0")
    open("warn-jfif-revision.jpg", "wb").write(data[:jfif + 5] + b"\x03" + data[jfif + 6:])
    # A damaged EXIF block (no warning: the orientation is simply not there).
    app1 = b"Exif\0\0II*\0\xff\xff\xff\xff" + bytes(20)
    open("warn-bad-exif.jpg", "wb").write(data[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + data[2:])
    # The scan ends early: cut short, or ended by the end marker.
    open("bad-cut-scan.jpg", "wb").write(data[: sos + (len(data) - sos) // 2])
    open("bad-ended-scan.jpg", "wb").write(data[: sos + (len(data) - sos) // 2] + b"\xff\xd9")
    # A restart marker where none belongs, inside the entropy-coded data.
    middle = sos + (len(data) - sos) // 2
    open("bad-marker-in-scan.jpg", "wb").write(data[:middle] + b"\xff\xd3" + data[middle:])
    progressive = io.BytesIO()
    grey.save(progressive, "JPEG", quality=90, progressive=True)
    data = progressive.getvalue()
    open("bad-cut-progressive.jpg", "wb").write(data[: len(data) * 2 // 3])


def declared_but_absent():
    """Tiny files that declare pictures far larger than they hold."""
    def chunk(kind, body, length=None):
        size = len(body) if length is None else length
        return struct.pack(">I", size) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    signature = b"\x89PNG\r\n\x1a\n"
    # 20000 x 20000 interlaced RGBA: its passes would hold 381 MiB.
    ihdr = chunk(b"IHDR", struct.pack(">IIBBBBB", 20000, 20000, 8, 6, 0, 0, 1))
    open("absent-interlaced.png", "wb").write(signature + ihdr + chunk(b"IDAT", zlib.compress(bytes(1000))) +
                                              chunk(b"IEND", b""))
    # A text chunk that declares 1 GiB, in a 1 x 1 picture.
    ihdr = chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0))
    open("absent-text.png", "wb").write(signature + ihdr + struct.pack(">I", 1 << 30) + b"tEXtkey\0value")
    # An EXIF block that declares 1.5 GB (libpng's own eXIf reading would
    # allocate it).
    open("absent-exif.png", "wb").write(signature + ihdr + struct.pack(">I", 0x5B00001A) + b"eXIfMM\0*\0\0\0\x08")
    # 65535 x 65535 interlaced GIF, 35 bytes: its frame would hold 4 GiB.
    gif = b"GIF89a" + struct.pack("<HHBBB", 65535, 65535, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff"
    gif += b"\x2c" + struct.pack("<HHHHB", 0, 0, 65535, 65535, 0x40) + b"\x02\x02\x4c\x01\x00\x3b"
    assert len(gif) == 35
    open("absent-interlaced.gif", "wb").write(gif)
    # One 30000 x 30000 deflate strip of 17 bytes; and a strip cut short.
    open("absent-strip.tif", "wb").write(tiff_strip(30000, 30000, zlib.compress(bytes(1000))))
    rows = zlib.compress(bytes(gradient().getdata()))
    open("short-strip.tif", "wb").write(tiff_strip(W, H, rows[: len(rows) // 2]))
    # A WebP that declares 16383 x 16383 in 40 bytes of lossless data.
    header = struct.pack("<I", (16383 - 1) | (16383 - 1) << 14 | 1 << 28)
    body = b"\x2f" + header + bytes(20)
    vp8l = b"VP8L" + struct.pack("<I", len(body)) + body
    open("absent.webp", "wb").write(b"RIFF" + struct.pack("<I", 4 + len(vp8l)) + b"WEBP" + vp8l)
    # Interlaced, 2000 x 1000: it holds 2 MB while its passes are read.
    Image.new("P", (2000, 1000), 1).save("wide-interlaced.gif", interlace=True)


def tiff_strip(width, height, strip):
    """A grey 8-bit TIFF of one deflate strip, written by hand."""
    entries = [(256, 4, width), (257, 4, height), (258, 3, 8), (259, 3, 8), (262, 3, 1), (273, 4, 8), (277, 3, 1),
               (278, 4, height), (279, 4, len(strip))]
    pad = len(strip) & 1
    out = bytearray(b"II*\0" + struct.pack("<I", 8 + len(strip) + pad)) + strip + bytes(pad)
    out += struct.pack("<H", len(entries))
    for tag, kind, value in entries:
        out += struct.pack("<HHI", tag, kind, 1) + (struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value))
    return bytes(out + struct.pack("<I", 0))


def bmp(width, height, bits, rows, palette=None, header=40, compression=0, masks=None, top_down=False, data=None,
        colours_used=None):
    """A BMP written by hand, for the variants Pillow does not write. rows:
    top first, each a list of pixel values (indices, or whole pixels for 16
    and 32 bits, or (b, g, r) for 24); data: the pixel data as given
    (compressed). palette: (r, g, b) entries."""
    if data is None:
        out = bytearray()
        for row in (rows if top_down else rows[::-1]):
            line = bytearray()
            if bits <= 8:
                acc, n = 0, 0
                for v in row:
                    acc, n = (acc << bits) | v, n + bits
                    if n == 8:
                        line.append(acc)
                        acc, n = 0, 0
                if n:
                    line.append(acc << (8 - n))
            elif bits == 16:
                for v in row:
                    line += struct.pack("<H", v)
            elif bits == 24:
                for b, g, r in row:
                    line += bytes((b, g, r))
            else:
                for v in row:
                    line += struct.pack("<I", v)
            line += bytes(-len(line) % 4)
            out += line
        data = bytes(out)
    palette = palette or []
    core = header == 12
    entry = 3 if core else 4
    table = b"".join(bytes((b, g, r)) + (b"" if core else b"\0") for r, g, b in palette)
    fields = b"".join(struct.pack("<I", m) for m in masks) if masks and header == 40 else b""
    if core:
        info = struct.pack("<IHHHH", 12, width, height, 1, bits)
    else:
        used = len(palette) if colours_used is None else colours_used
        info = struct.pack("<IiiHHIIiiII", header, width, -height if top_down else height, 1, bits, compression,
                           len(data), 2835, 2835, used, 0)
        if header > 40:
            extra = b"".join(struct.pack("<I", m) for m in (masks or []))[: header - 40]
            info += extra + bytes(header - 40 - len(extra))
    offset = 14 + len(info) + len(fields) + len(table)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + fields + table + data


def rle_row(row, bits):
    """RLE8 or RLE4 records for a stretch of indices: runs where three or
    more repeat, absolute stretches (of three or more) between."""
    out = bytearray()
    pair = (lambda v: v | (v << 4)) if bits == 4 else (lambda v: v)
    x = 0
    while x < len(row):
        n = 1
        while x + n < len(row) and n < 255 and row[x + n] == row[x]:
            n += 1
        if n >= 3:
            out += bytes((n, pair(row[x])))
            x += n
            continue
        m = 1
        while x + m < len(row) and m < 255 and row[x + m:x + m + 3] != [row[x + m]] * 3:
            m += 1
        if m < 3:
            out += bytes((1, pair(row[x])))
            x += 1
            continue
        chunk = row[x:x + m]
        body = bytes(chunk) if bits == 8 else bytes(
            (chunk[i] << 4) | (chunk[i + 1] if i + 1 < m else 0) for i in range(0, m, 2))
        out += bytes((0, m)) + body + bytes(len(body) % 2)
        x += m
    return bytes(out)


def rle(rows, bits):
    """A whole picture's records (rows top first, stored bottom first)."""
    return b"\0\0".join(rle_row(row, bits) for row in rows[::-1]) + b"\0\1"


def bmp_pictures(grey, bits_picture, logo):
    """Every BMP variant read, each beside the PNG it must encode alike."""
    levels = [[grey.getpixel((x, y)) for x in range(W)] for y in range(H)]
    greys = [(g, g, g) for g in range(256)]
    # Written by Pillow: 1, 8, 24 and 32 bits, bottom-up, 40-byte header.
    grey.save("grey-8.bmp")
    grey.convert("RGB").save("grey-24.bmp")
    grey.convert("RGBA").save("grey-32.bmp")
    bits_picture.save("bits-1.bmp")
    # By hand: each header, top-down, compressed, short palettes, bit fields.
    for name, header in (("grey-os2.bmp", 12), ("grey-os2v2.bmp", 64), ("grey-v4.bmp", 108), ("grey-v5.bmp", 124)):
        open(name, "wb").write(bmp(W, H, 8, levels, greys, header=header))
    open("grey-topdown.bmp", "wb").write(bmp(W, H, 8, levels, greys, top_down=True))
    open("grey-rle8.bmp", "wb").write(bmp(W, H, 8, levels, greys, compression=1, data=rle(levels, 8)))
    open("grey-24-topdown.bmp", "wb").write(
        bmp(W, H, 24, [[(g, g, g) for g in row] for row in levels], top_down=True))
    # 16 levels: 4 bits, plain and RLE4, and 8 bits with a 16-entry palette.
    sixteen = [[g // 17 for g in row] for row in levels]
    Image.frombytes("L", (W, H), bytes(v * 17 for row in sixteen for v in row)).save("grey16levels.png")
    palette16 = [(v * 17,) * 3 for v in range(16)]
    open("grey16levels-4.bmp", "wb").write(bmp(W, H, 4, sixteen, palette16))
    open("grey16levels-rle4.bmp", "wb").write(bmp(W, H, 4, sixteen, palette16, compression=2, data=rle(sixteen, 4)))
    open("grey16levels-short.bmp", "wb").write(bmp(W, H, 8, sixteen, palette16))
    # 16 and 32 bits through masks: 5-5-5 (BI_RGB), 5-6-5 and a 10-bit
    # channel order of its own (bit fields); each against its levels widened
    # as the reader widens them, to nearest.
    def widened(value, bits):
        return (value * 255 + ((1 << bits) - 1) // 2) // ((1 << bits) - 1)
    for name, masks, header, compression, depth in (
            ("rgb555.bmp", None, 40, 0, 16), ("rgb565.bmp", (0xF800, 0x07E0, 0x001F), 40, 3, 16),
            ("rgb565-v5.bmp", (0xF800, 0x07E0, 0x001F, 0), 124, 3, 16),
            ("rgb10.bmp", (0x3FF, 0x3FF << 10, 0x3FF << 20), 40, 3, 32)):
        shifts = [(m & -m).bit_length() - 1 for m in masks] if masks else [10, 5, 0]
        widths = [bin(m).count("1") for m in masks[:3]] if masks else [5, 5, 5]
        rows, shown = [], []
        for y in range(H):
            row = []
            for x in range(W):
                # Colour, not grey: each channel from another part of the gradient.
                rgb = (levels[y][x], levels[y][(x + 7) % W], levels[(y + 5) % H][x])
                values = [c >> (8 - w) if w <= 8 else c << (w - 8) | c >> (16 - w) for c, w in zip(rgb, widths)]
                row.append(sum(v << s for v, s in zip(values, shifts)))
                shown.append(tuple(widened(v, w) for v, w in zip(values, widths)))
            rows.append(row)
        Image.frombytes("RGB", (W, H), bytes(v for p in shown for v in p)).save(name[:-4] + ".png")
        open(name, "wb").write(bmp(W, H, depth, rows, header=header, compression=compression, masks=masks))
    # The logo, with alpha from the masks: 32 bits (V4) and 16 bits (1-5-5-5).
    rgba = [[logo.getpixel((x, y)) for x in range(W)] for y in range(H)]
    open("logo-32.bmp", "wb").write(bmp(W, H, 32, [[(a << 24) | (g << 16) | (g << 8) | g for g, a in row] for row in rgba],
                                        header=108, compression=3, masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000)))
    open("logo-16.bmp", "wb").write(bmp(W, H, 16, [[((a >> 7) << 15) | ((g >> 3) * 0x421) for g, a in row] for row in rgba],
                                        header=56, compression=3, masks=(0x7C00, 0x03E0, 0x001F, 0x8000)))
    # BI_RGB's fourth byte is reserved: the same logo, opaque.
    open("logo-32-rgb.bmp", "wb").write(bmp(W, H, 32, [[(a << 24) | (g << 16) | (g << 8) | g for g, a in row] for row in rgba]))
    Image.eval(bits_picture.convert("L"), lambda v: 255 - v).save("logo-opaque.png")
    # A delta skips the end of stored row 3, rows 4 and 5 and the start of
    # row 6: transparent there.
    stored = levels[::-1]
    data = b"".join(rle_row(stored[r], 8) + b"\0\0" for r in range(3))
    data += rle_row(stored[3][:10], 8) + bytes((0, 2, 5, 3)) + rle_row(stored[6][15:], 8) + b"\0\0"
    data += b"".join(rle_row(stored[r], 8) + b"\0\0" for r in range(7, H)) + b"\0\1"
    open("grey-delta.bmp", "wb").write(bmp(W, H, 8, levels, greys, compression=1, data=data))
    shown = grey.copy()
    for r, xs in ((3, range(10, W)), (4, range(W)), (5, range(W)), (6, range(15))):
        for x in xs:
            shown.putpixel((x, H - 1 - r), 255)
    shown.save("grey-delta.png")
    # Damage: cut short, a run past the row's end, a delta out of the picture.
    data = open("grey-24.bmp", "rb").read()
    open("cut-grey-24.bmp", "wb").write(data[: len(data) * 2 // 3])
    open("overrun.bmp", "wb").write(bmp(W, H, 8, levels, greys, compression=1, data=bytes((50, 7, 0, 1))))
    open("delta-out.bmp", "wb").write(bmp(W, H, 8, levels, greys, compression=1, data=bytes((0, 2, 0, H, 0, 1))))


def tiff_samples(width, height, pixels, bits, sample_format, photometric, planar=False, extra=None, tile=None):
    """An uncompressed TIFF of any samples, written by hand (Pillow writes
    neither 32-bit RGB nor 16-bit CMYK, and tiffcp tiles planar 32-bit
    samples wrongly): pixels, top first, each a tuple of its samples; one
    strip per plane, or tiles of tile x tile. sample_format 1 unsigned, 3
    float; extra: the ExtraSamples value of a last sample (1 associated
    alpha, 2 not)."""
    spp = len(pixels[0])
    code = {(32, 1): "I", (32, 3): "f", (16, 1): "H"}[(bits, sample_format)]
    planes = [[(p[c],) for p in pixels] for c in range(spp)] if planar else [pixels]
    if tile:
        # Each plane's tiles, left to right and top to bottom, padded with zeros.
        strips = []
        for plane in planes:
            n = len(plane[0])
            for ty in range(0, height, tile):
                for tx in range(0, width, tile):
                    values = []
                    for y in range(ty, ty + tile):
                        for x in range(tx, tx + tile):
                            values += plane[y * width + x] if x < width and y < height else (0,) * n
                    strips.append(struct.pack(f"<{len(values)}{code}", *values))
    else:
        strips = [struct.pack(f"<{len(plane) * len(plane[0])}{code}", *(v for p in plane for v in p)) for plane in planes]
    out = bytearray(b"II*\0\0\0\0\0")
    offsets = []
    for strip in strips:
        offsets.append(len(out))
        out += strip
    arrays = {}

    def array(kind, values):
        nonlocal out
        if len(values) * (2 if kind == 3 else 4) <= 4:
            return values
        at = len(out)
        out += struct.pack(f"<{len(values)}{'H' if kind == 3 else 'I'}", *values)
        out += bytes(len(out) % 2)
        arrays[at] = True
        return at
    placed = [(322, 4, [tile]), (323, 4, [tile]), (324, 4, offsets), (325, 4, [len(s) for s in strips])] if tile else \
        [(273, 4, offsets), (278, 4, [height]), (279, 4, [len(s) for s in strips])]
    entries = [(256, 4, [width]), (257, 4, [height]), (258, 3, [bits] * spp), (259, 3, [1]), (262, 3, [photometric]),
               (277, 3, [spp]), (284, 3, [2 if planar else 1])] + placed
    if extra:
        entries.append((338, 3, [extra]))
    entries.append((339, 3, [sample_format] * spp))
    entries.sort()
    packed = []
    for tag, kind, values in entries:
        value = array(kind, values)
        if isinstance(value, int):
            packed.append(struct.pack("<HHII", tag, kind, len(values), value))
        else:
            raw = struct.pack(f"<{len(values)}{'H' if kind == 3 else 'I'}", *values)
            packed.append(struct.pack("<HHI", tag, kind, len(values)) + raw + bytes(4 - len(raw)))
    ifd = len(out)
    out += struct.pack("<H", len(packed)) + b"".join(packed) + struct.pack("<I", 0)
    out[4:8] = struct.pack("<I", ifd)
    return bytes(out)


def deep_tiffs(grey, logo):
    """TIFFs that libtiff's RGBA interface refuses: 32-bit integer and float
    grey and RGB, 16-bit CMYK, contiguous and planar, striped and (through
    tiffcp) tiled and compressed; each beside the PNG it must encode alike."""
    greys = list(grey.getdata())
    colour = [(greys[y * W + x], greys[y * W + (x + 7) % W], greys[((y + 5) % H) * W + x]) for y in range(H) for x in range(W)]
    Image.frombytes("RGB", (W, H), bytes(v for p in colour for v in p)).save("colour.png")
    wide = lambda v: v * 0x01010101
    tiffs = {
        "grey32.tif": tiff_samples(W, H, [(wide(g),) for g in greys], 32, 1, 1),
        "grey32-min-is-white.tif": tiff_samples(W, H, [(wide(255 - g),) for g in greys], 32, 1, 0),
        "grey32f.tif": tiff_samples(W, H, [(g / 255,) for g in greys], 32, 3, 1),
        "cmyk16.tif": tiff_samples(W, H, [(0, 0, 0, (255 - g) * 257) for g in greys], 16, 1, 5),
        "cmyk16-planar.tif": tiff_samples(W, H, [(0, 0, 0, (255 - g) * 257) for g in greys], 16, 1, 5, planar=True),
        "colour32.tif": tiff_samples(W, H, [tuple(wide(v) for v in p) for p in colour], 32, 1, 2),
        "colour32f.tif": tiff_samples(W, H, [tuple(v / 255 for v in p) for p in colour], 32, 3, 2),
        "colour32f-planar.tif": tiff_samples(W, H, [tuple(v / 255 for v in p) for p in colour], 32, 3, 2, planar=True),
        "logo32f.tif": tiff_samples(W, H, [(g / 255, a / 255) for g, a in logo.getdata()], 32, 3, 1, extra=2),
    }
    for name, data in tiffs.items():
        open(name, "wb").write(data)
    # Pillow's own 32-bit float grey.
    Image.frombytes("F", (W, H), struct.pack(f"<{W * H}f", *(g / 255 for g in greys))).save("grey32f-pillow.tif")
    open("colour32f-planar-tiled.tif", "wb").write(
        tiff_samples(W, H, [tuple(v / 255 for v in p) for p in colour], 32, 3, 2, planar=True, tile=16))
    subprocess.run(["tiffcp", "-t", "-w", "16", "-l", "16", "-c", "zip:3", "colour32f.tif", "colour32f-tiled.tif"],
                   check=True)
    subprocess.run(["tiffcp", "-s", "-r", "4", "-c", "lzw:2", "cmyk16.tif", "cmyk16-lzw.tif"], check=True)
    subprocess.run(["tiffcp", "-t", "-w", "16", "-l", "16", "grey32.tif", "grey32-tiled.tif"], check=True)


def main():
    grey = gradient()
    grey.save("grey.png")
    grey.save("grey.tif")
    grey.save("grey-lzw.tif", compression="tiff_lzw")
    grey.save("grey-deflate.tif", compression="tiff_adobe_deflate")
    subprocess.run(["tiffcp", "-t", "-w", "16", "-l", "16", "grey.tif", "grey-tiled.tif"], check=True)
    subprocess.run(["tiffcp", "-s", "-r", "3", "grey.tif", "grey-strips.tif"], check=True)
    Image.frombytes("I;16", (W, H), b"".join(struct.pack("<H", g * 257) for g in grey.getdata())).save("grey16.tif")
    grey.convert("RGB").save("grey-rgb.tif")
    grey.convert("RGBA").save("grey-rgba.tif")
    palette = grey.convert("P", palette=Image.ADAPTIVE, colors=256)
    palette.putpalette([v for g in range(256) for v in (g, g, g)])
    palette.putdata(list(grey.getdata()))
    palette.save("grey-palette.tif")
    palette.save("grey-palette.png")  # the same indices, as PNG
    grey.save("grey.webp", lossless=True)
    grey.convert("RGBA").save("grey-rgba.webp", lossless=True)
    palette.save("grey.gif", interlace=False)
    palette.save("grey-interlaced.gif", interlace=True)
    for name, data in {"grey.pam": pam(grey, 1, "GRAYSCALE"), "grey-alpha.pam": pam(grey, 2, "GRAYSCALE_ALPHA"),
                       "grey-rgb.pam": pam(grey, 3, "RGB"), "grey-rgba.pam": pam(grey, 4, "RGB_ALPHA"),
                       "grey16.pam": pam(grey, 1, "GRAYSCALE", 65535)}.items():
        open(name, "wb").write(data)

    bits = pattern()
    bits.save("bits.png")
    open("bits-min-is-white.tif", "wb").write(tiff_bilevel(bits, True))
    open("bits-min-is-black.tif", "wb").write(tiff_bilevel(bits, False))
    open("bits.pam", "wb").write(pam(bits.convert("L"), 1, "BLACKANDWHITE", 1))

    # Flat greys as JPEG, in each way a JPEG holds colour.
    for level in (40, 128, 200):
        Image.new("L", (96, 64), level).save(f"flat{level}-grey.jpg", quality=95)
        Image.new("RGB", (96, 64), (level,) * 3).save(f"flat{level}-rgb.jpg", quality=95)
        Image.new("RGB", (96, 64), (level,) * 3).save(f"flat{level}-progressive.jpg", quality=95, progressive=True)
        Image.new("CMYK", (96, 64), (0, 0, 0, 255 - level)).save(f"flat{level}-cmyk.jpg", quality=95)

    # A white logo on a transparent ground (black underneath the transparency).
    logo = Image.new("LA", (W, H), (0, 0))
    for y in range(H):
        for x in range(W):
            if bits.getpixel((x, y)) == 0:
                logo.putpixel((x, y), (255, 255))
    logo.save("logo.png")
    logo.convert("RGBA").save("logo.webp", lossless=True)
    logo.convert("RGBA").save("logo.tif")
    gif = Image.new("P", (W, H), 1)
    gif.putpalette([255, 255, 255, 0, 0, 0] + [0] * 762)
    gif.putdata([0 if bits.getpixel((x, y)) == 0 else 1 for y in range(H) for x in range(W)])
    gif.save("logo.gif", transparency=1)
    with open("logo.pam", "wb") as f:
        f.write(f"P7\nWIDTH {W}\nHEIGHT {H}\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n".encode())
        f.write(bytes(v for p in logo.getdata() for v in p))
    # What the logo is over black: white where the logo is, black elsewhere.
    Image.eval(bits.convert("L"), lambda v: 255 - v).save("logo-over-black.png")

    # A picture stored turned, in each orientation, with the picture shown.
    shown = Image.new("L", (48, 32), 255)
    for y in range(32):
        for x in range(48):
            if (x < 16 and y < 16) or (x >= 32 and y >= 16):
                shown.putpixel((x, y), 0)
    shown.save("shown.png")
    for orientation in range(1, 9):
        # The stored picture is the one the orientation turns into shown.
        undo = {1: None, 2: Image.FLIP_LEFT_RIGHT, 3: Image.ROTATE_180, 4: Image.FLIP_TOP_BOTTOM,
                5: Image.TRANSPOSE, 6: Image.ROTATE_90, 7: Image.TRANSVERSE, 8: Image.ROTATE_270}[orientation]
        stored = shown if undo is None else shown.transpose(undo)
        exif = Image.Exif()
        exif[0x0112] = orientation
        stored.save(f"turned{orientation}.jpg", quality=100, exif=exif.tobytes())
        stored.save(f"turned{orientation}.tif", tiffinfo={274: orientation})
        stored.save(f"turned{orientation}.png", exif=exif.tobytes())
        stored.save(f"turned{orientation}.webp", lossless=True, exif=exif.tobytes())
        check = ImageOps.exif_transpose(Image.open(f"turned{orientation}.jpg"))
        assert check.size == shown.size, orientation
        stored.save(f"stored{orientation}.png")
    Image.new("L", (W, H), 255).save("white.png")
    # --rotate and --flip by their definitions: clockwise (Pillow's
    # ROTATE_270 turns anticlockwise by 270), then mirrored; and after a
    # camera's turn.
    turns = {"90": [Image.ROTATE_270], "180": [Image.ROTATE_180], "270": [Image.ROTATE_90],
             "horizontal": [Image.FLIP_LEFT_RIGHT], "vertical": [Image.FLIP_TOP_BOTTOM],
             "90-horizontal": [Image.ROTATE_270, Image.FLIP_LEFT_RIGHT],
             "270-vertical": [Image.ROTATE_90, Image.FLIP_TOP_BOTTOM]}
    for name, steps in turns.items():
        turned, shown_turned = grey, shown
        for step in steps:
            turned, shown_turned = turned.transpose(step), shown_turned.transpose(step)
        turned.save(f"grey-{name}.png")
        shown_turned.save(f"shown-{name}.png")

    # Damaged: cut short, and corrupt in the middle of the data.
    for name in ("flat128-rgb.jpg", "grey.tif", "grey.webp", "grey.gif", "grey.pam", "grey-lzw.tif"):
        data = open(name, "rb").read()
        open("cut-" + name, "wb").write(data[: len(data) * 2 // 3])
    # A marker where entropy-coded data belongs, late in the scan.
    scan = io.BytesIO()
    grey.save(scan, "JPEG", quality=95)
    data = bytearray(scan.getvalue())
    data[len(data) * 3 // 4: len(data) * 3 // 4 + 2] = b"\xff\xd0"
    open("corrupt.jpg", "wb").write(bytes(data))

    # An animation gives its first frame, composed on a transparent canvas:
    # the logo, then frames that must not show.
    logo.convert("RGBA").save("logo-animated.webp", save_all=True, lossless=True, duration=100,
                              append_images=[Image.new("RGBA", (W, H), (0, 0, 0, 255)), gradient().convert("RGBA")])

    jpeg_warnings(grey)
    declared_but_absent()
    bmp_pictures(grey, bits, logo)
    deep_tiffs(grey, logo)

    # Formats not read here, by their first bytes.
    open("grey.ico", "wb").write(b"\0\0\1\0\1\0" + bytes(16))
    open("grey.psd", "wb").write(b"8BPS\0\1" + bytes(40))
    open("grey.svg", "wb").write(b'<?xml version="1.0"?>\n<svg xmlns="http://www.w3.org/2000/svg"/>\n')
    open("grey.heic", "wb").write(b"\0\0\0\x18ftypheic\0\0\0\0mif1heic" + bytes(16))
    open("grey.avif", "wb").write(b"\0\0\0\x1cftypavif\0\0\0\0avifmif1miaf" + bytes(16))
    open("grey.jp2", "wb").write(b"\0\0\0\x0cjP  \r\n\x87\n" + bytes(32))
    # Large sides for scaling: a grey flat PNG and a checkerboard.
    Image.new("L", (300, 200), 90).save("flat90.png")
    board = Image.new("L", (200, 100))
    board.putdata([255 * ((x + y) % 2) for y in range(100) for x in range(200)])
    board.save("board.png")


if __name__ == "__main__":
    main()
