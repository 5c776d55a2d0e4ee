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

    # Formats not read here, by their first bytes.
    grey.save("grey.bmp")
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
