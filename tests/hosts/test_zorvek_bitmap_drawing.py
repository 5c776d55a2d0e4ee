# SPDX-License-Identifier: MIT
"""The library's drawing from Python: draw(), encode(), from_image() and
Pillow's save give the bytes that zorvek-bitmap encode gives for the same
picture, over the real library (ZORVEK_BITMAP_REENTRANT_LIBRARY) and the
tool (ZORVEK_BITMAP_TOOL)."""
import io
import json
import os
import random
import shutil
import subprocess
import sys
import tarfile
import tempfile
import tracemalloc
import unittest

import zorvek_bitmap
from zorvek_bitmap import ConversionError

try:
    from PIL import Image
except ImportError:
    Image = None
try:
    import numpy
except ImportError:
    numpy = None

TOOL = os.environ.get("ZORVEK_BITMAP_TOOL")
needs_pillow = unittest.skipIf(Image is None and os.environ.get("ZORVEK_BITMAP_PILLOW") != "required",
                               "Pillow is not installed")
needs_numpy = unittest.skipIf(numpy is None and os.environ.get("ZORVEK_BITMAP_NUMPY") != "required",
                              "NumPy is not installed")
needs_tool = unittest.skipIf(TOOL is None, "ZORVEK_BITMAP_TOOL names no zorvek-bitmap: it was not built")


class InScratchDir(unittest.TestCase):
    def setUp(self):
        previous = os.getcwd()
        self.dir = tempfile.mkdtemp(prefix="zorvek-drawing-")
        os.chdir(self.dir)
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.addCleanup(os.chdir, previous)


def tool_bytes(picture, text, header):
    """What zorvek-bitmap encode writes for the picture file, plain."""
    subprocess.run([TOOL, "encode", picture, "--options", f"{text} form=plain", "--header", header, "-f",
                    "-o", "tool.zbm"], check=True)
    with open("tool.zbm", "rb") as f:
        return f.read()


def shading(height, width, seed):
    """Grey levels with a photo's smooth shading and grain."""
    rng = numpy.random.default_rng(seed)
    y, x = numpy.mgrid[0:height, 0:width]
    levels = 128 + 70 * numpy.sin(x / 5 + seed) * numpy.cos(y / 7) + rng.normal(0, 25, (height, width))
    return levels.clip(0, 255).astype(numpy.uint8)


def colour(height, width, seed):
    grey = shading(height, width, seed)
    return numpy.dstack([grey, numpy.roll(grey, 5, 1), 255 - grey])


def ramp(height, width):
    """Alpha from transparent at the left to opaque at the right."""
    return numpy.tile(numpy.linspace(0, 255, width).astype(numpy.uint8), (height, 1))


def pillow(array, mode=None):
    return Image.fromarray(numpy.ascontiguousarray(array), mode)


def palette_with_alphas():
    """A palette picture whose tRNS gives four entries four alphas."""
    picture = pillow(shading(19, 23, 4) // 64).convert("P")
    picture.putpalette([0, 0, 0, 200, 30, 30, 30, 200, 30, 250, 250, 250])
    picture.info["transparency"] = bytes([255, 128, 40, 0])
    return picture


def sixteen_bits(height, width, seed):
    """Shading in 16 bits, every low byte among them: the reduction to 8
    rounds each one its own way."""
    rng = numpy.random.default_rng(seed)
    wide = shading(height, width, seed).astype(numpy.int64) * 257 + rng.integers(-128, 129, (height, width))
    return wide.clip(0, 65535).astype(numpy.uint16)


def cmyk_jpeg():
    """A CMYK JPEG as Pillow writes it (Adobe's inverted samples); both
    readers decode the same file."""
    rng = numpy.random.default_rng(8)
    inks = numpy.dstack([shading(30, 41, s) for s in (1, 2, 3)] + [rng.integers(0, 120, (30, 41), numpy.uint8)])
    pillow(inks, "CMYK").save("cmyk.jpg", quality=90)
    return Image.open("cmyk.jpg")


def floats():
    """Levels of F beyond 0..255 and between whole levels, halves among them."""
    rng = numpy.random.default_rng(9)
    levels = rng.uniform(-40, 300, (17, 26)).astype(numpy.float32)
    levels[0, :6] = [0.5, 1.5, 2.5, 127.5, 254.5, 0.49]
    return Image.fromarray(levels, "F")


def floats_rounded(picture):
    """F's documented rule: clamped to 0.0..255.0, nearest level, halves up."""
    levels = numpy.asarray(picture, dtype=numpy.float64)
    return pillow(numpy.floor(levels.clip(0, 255) + 0.5).astype(numpy.uint8))


def integers():
    """An I picture beyond 16 bits both ways, as far as 32 bits go."""
    rng = numpy.random.default_rng(10)
    levels = rng.integers(-20000, 90000, (21, 18))
    levels[0, :4] = [2**31 - 1, -2**31, 2**24, 9_000_000]
    return Image.fromarray(levels.astype(numpy.int32), "I")


def integers_clamped(picture):
    return pillow(numpy.asarray(picture).clip(0, 65535).astype(numpy.uint16), "I;16")


def with_transparency(picture, value):
    picture.info["transparency"] = value
    return picture


def pillow_cases():
    """(what, the Pillow image, the picture the tool reads (a Pillow image
    saved as PNG by Pillow, or a file), options text, keywords)."""
    grey = pillow(shading(37, 53, 1))
    rgb = pillow(colour(31, 45, 2))
    rgba = pillow(numpy.dstack([colour(27, 33, 3), ramp(27, 33)]))
    la = pillow(numpy.dstack([shading(25, 30, 5), ramp(25, 30)]), "LA")
    bits = pillow(shading(13, 29, 6)).convert("1")
    # Pillow keeps LA in four bytes; a merged one leaves the two between 0.
    merged = Image.merge("LA", (pillow(shading(25, 30, 7)), pillow(ramp(25, 30))))
    cases = [
        ("1, odd width", bits, bits, "", {}),
        ("L", grey, grey, "dither=atkinson serpentine", dict(dither="atkinson", serpentine=True)),
        ("L, tRNS", with_transparency(grey.copy(), 128), None, "", {}),
        ("LA", la, la, "", {}),
        ("LA merged, over black", merged, merged, "background=black dither=sierra-lite",
         dict(background="black", dither="sierra-lite")),
        ("P with tRNS alphas", palette_with_alphas(), None, "", {}),
        ("PA", rgba.convert("PA"), rgba.convert("PA").convert("RGBA"), "", {}),
        ("RGB, scaled", rgb, rgb, "width=40 dither=jarvis", dict(width=40, dither="jarvis")),
        ("RGB, tRNS", with_transparency(rgb.copy(), rgb.getpixel((3, 3))), None, "", {}),
        ("RGBA", rgba, rgba, "threshold=local=7", dict(threshold="local=7")),
        ("RGBA turned", rgba, rgba, "rotate=90 height=50 dither=blue-noise",
         dict(rotate=90, height=50, dither="blue-noise")),
        ("RGBX", rgb.convert("RGBX"), rgb, "gamma=1.8 invert", dict(gamma=1.8, invert=True)),
        ("I;16", pillow(sixteen_bits(23, 35, 7), "I;16"), None, "", {}),
        ("I;16, threshold auto", pillow(sixteen_bits(23, 35, 11), "I;16"), None, "threshold=auto",
         dict(threshold="auto")),
        ("I clamped", integers(), integers_clamped(integers()), "dither=ordered", dict(dither="ordered")),
        ("F rounded", floats(), floats_rounded(floats()), "", {}),
    ]
    for what, image, png, text, options in cases:
        if png is None:
            # The tool reads what Pillow writes of it (a PNG of 16 bits,
            # a tRNS chunk).
            png = image
        yield what, image, png, text, options


def reopened_cases():
    """Pictures Pillow opens from files the tool reads too: a 16-bit PNG
    (Pillow's I, a tRNS too), a CMYK JPEG."""
    pillow(sixteen_bits(20, 27, 3), "I;16").save("sixteen.png")
    plain = Image.open("sixteen.png")
    # Pillow writes tRNS for I, not I;16: the same 16 bits.
    with_trns = pillow(sixteen_bits(20, 27, 5), "I;16").convert("I")
    with_trns.save("trns16.png", transparency=with_trns.getpixel((2, 2)))
    # A 1-bit PNG's tRNS: 1 the white pixels, 0 the black.
    bits = pillow(shading(13, 29, 6)).convert("1")
    bits.save("white.png", transparency=1)
    bits.save("black.png", transparency=0)
    return [
        ("1-bit PNG, white transparent", Image.open("white.png"), "white.png", "background=black",
         dict(background="black")),
        ("1-bit PNG, black transparent", Image.open("black.png"), "black.png", "", {}),
        ("16-bit PNG as I", plain, "sixteen.png", "levels=20:230 contrast=25", dict(levels="20:230", contrast=25)),
        ("16-bit PNG with tRNS", Image.open("trns16.png"), "trns16.png", "", {}),
        ("CMYK JPEG", cmyk_jpeg(), "cmyk.jpg", "", {}),
        ("CMYK JPEG, dithered", Image.open("cmyk.jpg"), "cmyk.jpg", "dither=stucki dot-gain=10",
         dict(dither="stucki", dot_gain=10)),
    ]


def array_cases():
    """(what, pixels, keywords of the call, the same pixels as a contiguous
    array for the PNG, options text, option keywords)."""
    grey = shading(41, 57, 12)
    rgb = colour(34, 47, 13)
    rgba = numpy.dstack([colour(29, 39, 14), ramp(29, 39)])
    la = numpy.dstack([shading(22, 31, 15), ramp(22, 31)])
    bgra = numpy.ascontiguousarray(rgba[..., [2, 1, 0, 3]])
    bits = numpy.packbits(shading(9, 21, 16) < 128, axis=1)
    rows_unpadded = numpy.packbits((shading(9, 21, 16) < 128).ravel())
    black_is_one = numpy.where(numpy.unpackbits(bits, axis=1)[:, :21], 0, 255)
    cases = [
        ("1 x 1", grey[:1, :1], {}, grey[:1, :1], "", {}),
        ("grey", grey, {}, grey, "normalize dither=halftone cell=8", dict(normalize=True, dither="halftone", cell=8)),
        ("grey, bottom-up view", grey[::-1], {}, grey[::-1], "", {}),
        ("grey, Fortran order (copied)", numpy.asfortranarray(grey), {}, grey, "linear", dict(linear=True)),
        ("grey and alpha", la, {}, la, "background=black", dict(background="black")),
        ("RGB, every other row", rgb[::2], {}, rgb[::2], "dither=bayer4", dict(dither="bayer4")),
        ("RGB, a window of the rows", rgb[5:30, 3:40], {}, rgb[5:30, 3:40], "width=100 dither=stucki",
         dict(width=100, dither="stucki")),
        ("RGB, every other pixel (copied)", rgb[:, ::2], {}, rgb[:, ::2], "", {}),
        ("RGB read as BGR (copied)", rgb[..., ::-1], {}, rgb[..., ::-1], "", {}),
        ("RGBA, bottom-up, every third row", rgba[::-3], {}, rgba[::-3],
         "rotate=270 flip=horizontal brightness=-30", dict(rotate=270, flip="horizontal", brightness=-30)),
        ("RGBA, dithered or a threshold", rgba, {}, rgba, "threshold=100", dict(threshold=100, dither=False)),
        ("RGBA, a method centred", rgba, {}, rgba, "threshold=100 dither=floyd-steinberg strength=60",
         dict(threshold=100, dither=True, strength=60)),
        ("BGRA bytes, bottom-up as a DIB", bgra[::-1].tobytes(), dict(size=(39, 29), layout="BGRA", stride=-4 * 39),
         rgba, "width=60 height=20 pad dot-aspect=2:1", dict(width=60, height=20, pad=True, dot_aspect="2:1")),
        ("BGR bytes, rows padded", bytearray(numpy.pad(rgb[..., ::-1], ((0, 0), (0, 3), (0, 0))).tobytes()),
         dict(size=(47, 34), layout="BGR", stride=50 * 3), rgb, "", {}),
        ("RGB bytes, layout by their length", memoryview(rgb.tobytes()), dict(size=(47, 34)), rgb, "", {}),
        ("BITS rows", bits, dict(size=(21, 9), layout="BITS"), black_is_one, "", {}),
        ("BITS unpadded", rows_unpadded.tobytes(), dict(size=(21, 9), layout="BITS"), black_is_one, "", {}),
    ]
    for what, pixels, call, reference, text, options in cases:
        yield what, pixels, call, numpy.ascontiguousarray(reference, dtype=numpy.uint8), text, options


@needs_tool
@needs_pillow
@needs_numpy
class TheToolsBytes(InScratchDir):
    """For the same pixels and options, the bytes of zorvek-bitmap encode."""

    def assert_drawn_alike(self, data, expected, header):
        self.assertEqual(data, expected)
        bitmap = zorvek_bitmap.read(data, form="plain")
        self.assertEqual(bitmap.header, header.encode() + b"\n")
        return bitmap

    def test_pillow_images_as_the_tool_reads_their_files(self):
        for what, image, picture, text, options in pillow_cases():
            with self.subTest(what, options=text):
                picture.save("picture.png")
                header = what.split(",")[0]
                expected = tool_bytes("picture.png", text, header)
                self.assert_drawn_alike(zorvek_bitmap.from_image(image, header=header, form="plain", **options),
                                        expected, header)
                saved = io.BytesIO()
                image.save(saved, format="ZBM", header=header, form="plain", **options)
                self.assertEqual(saved.getvalue(), expected)

    def test_pictures_pillow_opened_from_the_same_files(self):
        for what, image, path, text, options in reopened_cases():
            with self.subTest(what, mode=image.mode, options=text):
                self.assert_drawn_alike(zorvek_bitmap.from_image(image, header="h", form="plain", **options),
                                        tool_bytes(path, text, "h"), "h")

    def test_arrays_and_buffers_whatever_their_strides(self):
        for what, pixels, call, reference, text, options in array_cases():
            with self.subTest(what, options=text):
                pillow(reference, "L" if reference.ndim == 2 else None).save("picture.png")
                expected = tool_bytes("picture.png", text, "array")
                bitmap = self.assert_drawn_alike(
                    zorvek_bitmap.encode(pixels, header="array", form="plain", **call, **options), expected, "array")
                drawing = zorvek_bitmap.draw(pixels, **call, **options)
                self.assertEqual((drawing.size, drawing.image), (bitmap.size, bitmap.image))

    def test_rows_across_pillows_blocks_of_memory(self):
        # Small blocks put a small picture's rows in many of them, as a
        # large picture's lie in 16 MiB ones.
        previous = Image.core.get_block_size()
        Image.core.set_block_size(4096)
        try:
            picture = pillow(colour(70, 50, 21))
            grey = pillow(shading(90, 61, 22))
        finally:
            Image.core.set_block_size(previous)
        for image in (picture, grey):
            with self.subTest(mode=image.mode):
                image.save("picture.png")
                self.assertEqual(zorvek_bitmap.from_image(image, header="b", form="plain"),
                                 tool_bytes("picture.png", "", "b"))


@needs_pillow
@needs_numpy
class WherePixelsLie(unittest.TestCase):
    def test_pixels_are_read_where_they_lie(self):
        # 1000 x 1000: one block of Pillow's memory, 4 MB of RGBA. A copy
        # anywhere (tobytes, a contiguous array) would be seen here.
        rgba = numpy.zeros((1000, 1000, 4), numpy.uint8)
        rgba[..., :3] = shading(1000, 1000, 23)[..., None]
        rgba[..., 3] = 255
        pictures = {mode: pillow(rgba).convert(mode) for mode in ("RGBA", "RGB", "L")}
        frozen = bytes(rgba)
        cases = [(f"{mode} image", lambda mode=mode: zorvek_bitmap.from_image(pictures[mode])) for mode in pictures]
        cases += [("bottom-up view", lambda: zorvek_bitmap.encode(rgba[::-1])),
                  ("a window of the rows", lambda: zorvek_bitmap.encode(rgba[100:900, 100:900])),
                  ("read-only bytes", lambda: zorvek_bitmap.encode(frozen, (1000, 1000), layout="RGBA"))]
        for what, call in cases:
            with self.subTest(what):
                call()  # the option table and the library loaded once
                tracemalloc.start()
                try:
                    call()
                    peak = tracemalloc.get_traced_memory()[1]
                finally:
                    tracemalloc.stop()
                # The file (125 kB) and no more.
                self.assertLess(peak, 400_000)


@needs_numpy
class Keywords(unittest.TestCase):
    """Python's keywords as the options text."""

    PIXELS = None

    @classmethod
    def setUpClass(cls):
        cls.PIXELS = shading(30, 40, 31)

    def encode(self, **options):
        return zorvek_bitmap.encode(self.PIXELS, **{"form": "plain", **options})

    def test_values_are_spelled_as_the_library_reads_them(self):
        cases = [
            (dict(gamma=1.8), dict(gamma="1.8")),
            (dict(gamma=0.1 + 0.2), dict(gamma="0.3")),
            (dict(gamma=2), dict(gamma="2")),
            (dict(gamma=2.0), dict(gamma="2")),
            (dict(brightness=-40), dict(brightness="-40")),
            (dict(width=numpy.int64(21)), dict(width="21")),
            (dict(rotate=180), dict(rotate="180")),
            (dict(max_memory=1 << 30), dict(max_memory="1G")),
            (dict(invert=True, serpentine=False), dict(invert=True)),
            (dict(dither=False), dict(dither="none")),
            (dict(dither=True, threshold=90), dict(dither="floyd-steinberg", threshold="90")),
            (dict(dot_gain=None, width=None), {}),
        ]
        for keywords, spelled in cases:
            with self.subTest(keywords=keywords):
                self.assertEqual(self.encode(**keywords), self.encode(**spelled))
        # A decimal is never spelled with an exponent: the library would call
        # that no number. Its words here name the value as it was sent.
        with self.assertRaises(ValueError) as caught:
            self.encode(gamma=1e-05)
        self.assertIn("gamma: 0.00001 is out of range", str(caught.exception))

    def test_refusals_name_the_option(self):
        cases = [
            # keywords, the exception, words it holds
            (dict(widht=300), ValueError, "'widht' is not a drawing option; did you mean 'width'?"),
            (dict(dot_gian=5), ValueError, "'dot_gian' is not a drawing option"),
            (dict(width=0), ConversionError, "width: 0 is out of range: 1 to 65535"),
            (dict(gamma=20.5), ConversionError, "gamma: 20.5 is out of range: 0.1 to 10"),
            (dict(dither="spray"), ConversionError, "dither: 'spray' is not one of floyd-steinberg, atkinson"),
            (dict(threshold="local", dither="atkinson"), ConversionError,
             "threshold=local draws black and white itself: give it no dither"),
            (dict(cell=8), ConversionError, "cell applies only with dither=halftone"),
            (dict(max_memory="64"), ConversionError, "more than max-memory allows (64 bytes)"),
            (dict(width="3 invert"), ValueError, "width: '3 invert' holds a space or '#'"),
            (dict(serpentine="yes"), TypeError, "serpentine is a switch: True or False, not str"),
            (dict(width=True), TypeError, "width takes 1..65535, not a bool"),
            (dict(width=38.5), TypeError, "width takes 1..65535, not a float"),
            (dict(gamma=float("nan")), ValueError, "nan is not a finite number"),
        ]
        for keywords, kind, words in cases:
            with self.subTest(keywords=keywords):
                with self.assertRaises(kind) as caught:
                    self.encode(**keywords)
                self.assertIn(words, str(caught.exception))
                if kind is ConversionError:
                    error = caught.exception
                    self.assertIsInstance(error, ValueError)
                    self.assertEqual((error.code, error.problem), (-500, str(error).split("): ", 1)[1]))

    def test_the_keywords_are_the_librarys_table(self):
        options = {option.keyword: option for option in zorvek_bitmap.drawing_options()}
        self.assertEqual(options["dot_gain"].name, "dot-gain")
        self.assertEqual((options["dither"].kind, options["dither"].default), ("choice", "floyd-steinberg"))
        self.assertEqual(options["invert"].kind, "switch")
        # Every option of the table reaches the library by its keyword.
        values = {"switch": True, "integer": None, "decimal": 1.5, "choice": None, "text": None}
        for option in options.values():
            value = values[option.kind]
            if value is None:
                value = option.default or option.spelling.split("|")[0].split("..")[0]
            with self.subTest(option.keyword, value=value):
                try:
                    self.encode(**{option.keyword: value})
                except ConversionError as error:
                    # Refused for what it is, never as a name the library does not know.
                    self.assertNotIn("is not a drawing option", error.problem)
                    self.assertIn(option.name, error.problem)


@needs_numpy
class Buffers(unittest.TestCase):
    def test_pixels_the_call_cannot_describe_are_refused_before_the_library(self):
        grey = shading(4, 6, 1)
        cases = [
            (TypeError, "not str", lambda: zorvek_bitmap.draw("pixels", (2, 2))),
            (TypeError, "not int", lambda: zorvek_bitmap.draw(12, (2, 2))),
            (TypeError, "format 'H'", lambda: zorvek_bitmap.draw(grey.astype(numpy.uint16))),
            (ValueError, "need their size", lambda: zorvek_bitmap.draw(bytes(24))),
            (ValueError, "give their layout", lambda: zorvek_bitmap.draw(bytes(25), (6, 4))),
            (ValueError, "are 24 bytes, and the buffer holds 23", lambda: zorvek_bitmap.draw(bytes(23), (6, 4),
                                                                                          layout="GREY")),
            (ValueError, "are 93 bytes, and the buffer holds 92",
             lambda: zorvek_bitmap.draw(bytes(92), (6, 4), layout="RGB", stride=-25)),
            (ValueError, "are 3 bytes", lambda: zorvek_bitmap.draw(bytes(2), (6, 4), layout="BITS", stride=0)),
            (ValueError, "layout must be one of", lambda: zorvek_bitmap.draw(grey, layout="CMYK")),
            (ValueError, "do not come 1 bytes a pixel", lambda: zorvek_bitmap.draw(grey[..., None], layout="RGB")),
            (ValueError, "not the array's height", lambda: zorvek_bitmap.draw(grey, (6, 5))),
            (ValueError, "its own, 6, not 8", lambda: zorvek_bitmap.draw(grey, stride=8)),
            (ValueError, "5 channels", lambda: zorvek_bitmap.draw(numpy.zeros((2, 2, 5), numpy.uint8))),
            (ValueError, "out of range", lambda: zorvek_bitmap.draw(bytes(4), (2**40, 1), layout="GREY")),
        ]
        for kind, words, call in cases:
            with self.subTest(words):
                with self.assertRaises(kind) as caught:
                    call()
                self.assertNotIsInstance(caught.exception, ConversionError)
                self.assertIn(words, str(caught.exception))
        # What the library itself refuses of the pixels: its words.
        with self.assertRaises(ConversionError) as caught:
            zorvek_bitmap.draw(bytes(24), (6, 4), layout="GREY", stride=2)
        self.assertEqual(caught.exception.code, -500)
        self.assertTrue(caught.exception.problem)

    def test_a_buffer_is_let_go_after_each_call(self):
        # The export holds a bytearray as a C extension's would (it cannot be
        # resized meanwhile): after the call, done or refused, it is let go.
        pixels = bytearray(shading(30, 40, 2).tobytes())
        calls = [
            lambda: zorvek_bitmap.encode(pixels, (40, 30), layout="GREY", dither="jarvis"),
            lambda: zorvek_bitmap.draw(memoryview(pixels)[::2], (20, 30), layout="GREY"),
            lambda: zorvek_bitmap.encode(pixels, (40, 30), layout="GREY", width=0),
            lambda: zorvek_bitmap.draw(pixels, (40, 31), layout="GREY"),
            lambda: zorvek_bitmap.draw(pixels, (1200, 1), layout="BITS", stride=-1),
        ]
        for number, call in enumerate(calls):
            with self.subTest(call=number):
                try:
                    call()
                except ValueError:
                    pass
                pixels.append(0)
                del pixels[-1]


class SizeQuery(unittest.TestCase):
    def test_the_size_answered_holds_the_tie_byte(self):
        # 00 02 reads plain as itself and packed as a run of two 0x00: the
        # file the library sizes must hold the byte past the image.
        data = zorvek_bitmap.encode(b"\x00\x02", (16, 1), layout="BITS", header="tie", form="auto")
        self.assertEqual(data, b"tie\n\xfd\x10\x00\x01\x00\x00\x02\x00")
        self.assertEqual(zorvek_bitmap.read(data), zorvek_bitmap.Bitmap(b"tie\n", 16, 1, "plain", b"\x00\x02"))
        drawing = zorvek_bitmap.draw(b"\x00\x02", (16, 1), layout="BITS", width=3000)
        self.assertEqual((drawing.size, len(drawing.image)), ((3000, 188), (3000 * 188 + 7) // 8))


class WrittenInTheLibrarysForm(InScratchDir):
    """write(form="auto") through the library's rule: the module's rule of
    1.2, but where it dropped a black pixel in the last partial byte."""

    @staticmethod
    def rule_of_1_2(image, first, second):
        packed = zorvek_bitmap.write(image, first, second, form="packed")
        if len(packed) - 6 < first * second // 8:
            return packed
        plain = zorvek_bitmap.write(image, first, second, form="plain")
        try:
            zorvek_bitmap.read(plain)
        except ConversionError:
            return plain + b"\x00"
        return plain

    def test_the_same_files_but_where_a_pixel_was_lost(self):
        rng = random.Random(12)
        lost = 0
        for round_ in range(400):
            first, second = rng.choice((1, 3, 8, 13, 16, 41, 333)), rng.randrange(1, 6)
            count, size = first * second, (first * second + 7) // 8
            # Runs, for packed files shorter than the image, and the bytes
            # that packed records are made of.
            image = bytearray()
            while len(image) < size:
                image += bytes([rng.choice((0, 0xFF, 1, 2, rng.randrange(256)))]) * rng.choice((1, 2, 9, 40))
            del image[size:]
            if count % 8:
                image[-1] &= 0xFF00 >> count % 8 & 0xFF  # bits past the last pixel are none of its
            image = bytes(image)
            with self.subTest(round=round_, first=first, second=second, image=image.hex()):
                before = self.rule_of_1_2(image, first, second)
                data = zorvek_bitmap.write(image, first, second, form="auto")
                back = zorvek_bitmap.read(data)
                self.assertEqual(back.image, image, "a pixel was lost")
                if zorvek_bitmap.read(before, form="auto").image == image:
                    self.assertEqual(data, before)
                else:
                    lost += 1
                    self.assertEqual(back.form, "plain")
        self.assertGreater(lost, 3)
        # The case itself: 41 pixels, the last black, five blank bytes before.
        data = zorvek_bitmap.write(bytes(5) + b"\x80", 41, 1, form="auto")
        self.assertEqual(data, b"\n\xfd\x29\x00\x01\x00" + bytes(5) + b"\x80")

    def test_bits_past_the_last_pixel_are_written_zero(self):
        # They are no pixel's: auto writes the pixels, where plain copies bytes.
        self.assertEqual(zorvek_bitmap.write(b"\x12\xff", 12, 1, form="auto"), b"\n\xfd\x0c\x00\x01\x00\x12\xf0")
        self.assertEqual(zorvek_bitmap.write(b"\x12\xff", 12, 1, form="plain"), b"\n\xfd\x0c\x00\x01\x00\x12\xff")
        zorvek_bitmap.write_file("bits.zbm", b"\x12\xff", 12, 1, form="auto")
        self.assertEqual(zorvek_bitmap.read_file("bits.zbm").image, b"\x12\xf0")


@needs_pillow
class PillowSaves(InScratchDir):
    def test_options_and_refusals(self):
        picture = Image.new("L", (40, 30), 90)
        picture.save("receipt.zbm", width=384, dither="atkinson")
        with Image.open("receipt.zbm") as opened:
            self.assertEqual(opened.size, (384, 288))
        cases = [(ValueError, "'colour' is not a drawing option", dict(colour="red")),
                 (ValueError, "width: 0 is out of range", dict(width=0)),
                 (OSError, "cannot write mode YCbCr", dict(mode="YCbCr"))]
        for kind, words, options in cases:
            with self.subTest(words):
                image = picture.convert(options.pop("mode", "L"))
                with self.assertRaises(kind) as caught:
                    image.save("refused.zbm", **options)
                self.assertIn(words, str(caught.exception))
                self.assertFalse(os.path.exists("refused.zbm"), "a refused save leaves no file")

    def test_packed_is_the_old_spelling_of_form(self):
        picture = Image.new("L", (64, 8), 255)
        with self.assertWarns(DeprecationWarning):
            old = zorvek_bitmap.from_image(picture, packed=True)
        self.assertEqual(old, zorvek_bitmap.from_image(picture, form="packed"))
        self.assertEqual(zorvek_bitmap.read(old, form="packed").form, "packed")
        with self.assertRaises(TypeError):
            zorvek_bitmap.from_image(picture, packed=True, form="plain")
        with self.assertRaises(ValueError):
            zorvek_bitmap.from_image(Image.new("HSV", (4, 4)))

    def test_a_drawing_becomes_a_picture(self):
        drawing = zorvek_bitmap.draw(bytes([0, 255, 0, 255, 0, 255]), (3, 2), layout="GREY", dither=False)
        picture = zorvek_bitmap.to_image(drawing)
        self.assertEqual(list(picture.getdata()), [0, 255, 0, 255, 0, 255])


@unittest.skipIf(not os.environ.get("ZORVEK_BITMAP_SOURCE_DIR"), "ZORVEK_BITMAP_SOURCE_DIR names no source tree")
class OlderLibrary(unittest.TestCase):
    """The module over the reentrant library of 1.2.0, built from its commit:
    drawing says which version it needs, the rest works as it did."""

    COMMIT = "a1e8e11"  # version 1.2.0

    @classmethod
    def setUpClass(cls):
        source = os.environ["ZORVEK_BITMAP_SOURCE_DIR"]
        scratch = os.path.join(os.environ.get("ZORVEK_BITMAP_SCRATCH_DIR", tempfile.gettempdir()),
                               f"library-{cls.COMMIT}")
        cls.library = os.path.join(scratch, "build", "libZorvekBitmapReentrant.so.1")
        if os.path.exists(cls.library):
            return
        archive = subprocess.run(["git", "-C", source, "archive", cls.COMMIT], capture_output=True)
        if archive.returncode != 0:
            raise unittest.SkipTest(f"no commit {cls.COMMIT} in {source}: {archive.stderr.decode().strip()}")
        shutil.rmtree(scratch, ignore_errors=True)
        with tarfile.open(fileobj=io.BytesIO(archive.stdout)) as tar:
            tar.extractall(os.path.join(scratch, "source"))
        cmake = os.environ.get("ZORVEK_BITMAP_CMAKE", "cmake")
        build = os.path.join(scratch, "build")
        for command in ([cmake, "-S", os.path.join(scratch, "source"), "-B", build, "-DCMAKE_BUILD_TYPE=Release"],
                        [cmake, "--build", build, "--target", "ZorvekBitmapReentrant", "-j4"]):
            subprocess.run(command, check=True, stdout=subprocess.DEVNULL)

    def test_drawing_names_the_version_it_needs(self):
        script = r"""
import io, json, os, sys
import zorvek_bitmap
seen = {"version": zorvek_bitmap.__version__}
calls = {
    "draw": lambda: zorvek_bitmap.draw(b"\x00\xff", (16, 1), layout="BITS"),
    "encode": lambda: zorvek_bitmap.encode(bytes(4), (2, 2), layout="GREY"),
    "drawing_options": zorvek_bitmap.drawing_options,
}
try:
    from PIL import Image
except ImportError:
    pass
else:
    calls["from_image"] = lambda: zorvek_bitmap.from_image(Image.new("L", (4, 4)))
    calls["save"] = lambda: Image.new("L", (4, 4)).save("old.zbm")
for name, call in calls.items():
    try:
        call()
        seen[name] = "no error"
    except OSError as error:
        seen[name] = str(error)
seen["saved file left"] = os.path.exists("old.zbm")
# What 1.2 did: its own rule for auto, which drops the last pixel here.
seen["auto"] = zorvek_bitmap.write(bytes(5) + b"\x80", 41, 1, form="auto").hex()
seen["tie"] = zorvek_bitmap.write(b"\x00\x02", 16, 1, form="auto").hex()
zorvek_bitmap.write_file("tie.zbm", b"\x00\x02", 16, 1, form="auto")
seen["tie file"] = zorvek_bitmap.read_file("tie.zbm").image.hex()
seen["read"] = zorvek_bitmap.read(zorvek_bitmap.write(b"\xf1\x00", 16, 1, form="packed"), form="packed").image.hex()
print(json.dumps(seen))
"""
        environment = dict(os.environ, ZORVEK_BITMAP_REENTRANT_LIBRARY=self.library)
        with tempfile.TemporaryDirectory() as scratch:
            run = subprocess.run([sys.executable, "-c", script], env=environment, cwd=scratch, capture_output=True,
                                 text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        seen = json.loads(run.stdout)
        self.assertEqual(seen.pop("version"), "1.2.0")
        for name in ("draw", "encode", "drawing_options", "from_image", "save"):
            if name in seen:
                words = seen.pop(name)
                self.assertIn("needs ZorvekBitmapReentrant 1.3.0 or later", words, name)
                self.assertIn(f"({self.library}) is 1.2.0", words, name)
        self.assertEqual(seen, {"saved file left": False, "auto": "0afd290001000005", "tie": "0afd10000100000200",
                                "tie file": "0002", "read": "f100"})


if __name__ == "__main__":
    unittest.main()
