# SPDX-License-Identifier: MIT
"""The Python module over the real libraries, which ZORVEK_BITMAP_LIBRARY and
ZORVEK_BITMAP_REENTRANT_LIBRARY name."""
import array
import io
import math
import mmap
import os
import pathlib
import pickle
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import tracemalloc
import unittest

import zorvek_bitmap
from zorvek_bitmap import ConversionError

LIBRARY = os.environ["ZORVEK_BITMAP_LIBRARY"]

# 32 x 2 pixels: four blank bytes, two full, two mixed.
IMAGE = bytes([0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xF1, 0x2E])


def bitmap_header(line, first, second):
    return line + b"\n" + bytes([0xFD, first & 0xFF, first >> 8, second & 0xFF, second >> 8])


def read(path):
    with open(path, "rb") as f:
        return f.read()


def as_unprivileged(fn):
    """Runs fn as nobody when we are root (as in CI), so that file permissions
    really apply; returns fn's small integer result."""
    if os.geteuid() != 0:
        return fn()
    child = os.fork()
    if child == 0:
        try:
            os.setgid(65534)
            os.setuid(65534)
            os._exit(fn())
        except BaseException:
            os._exit(99)
    _, status = os.waitpid(child, 0)
    return os.waitstatus_to_exitcode(status)


class InScratchDir(unittest.TestCase):
    """Each test in a fresh current directory, where the work file goes."""

    def setUp(self):
        previous = os.getcwd()
        self.dir = tempfile.mkdtemp(prefix="zorvek-python-")
        os.chmod(self.dir, 0o755)  # traversable by an unprivileged child
        os.chdir(self.dir)
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.addCleanup(os.chdir, previous)
        self.library = zorvek_bitmap.Library(LIBRARY)


class Conversion(InScratchDir):
    def test_both_forms_give_these_bytes(self):
        cases = [
            # packed, first_size, second_size, body
            (False, 32, 2, IMAGE),
            (True, 32, 2, bytes([0x00, 0x04, 0xFF, 0x02, 0xF1, 0x2E])),
            # The packed body covers first * second / 8 bytes, the plain one every pair.
            (True, 16, 2, bytes([0x00, 0x04])),
            (False, 16, 2, IMAGE),
        ]
        for packed, first, second, body in cases:
            with self.subTest(packed=packed, first=first, second=second):
                self.library.convert("out.bmp", IMAGE, first, second, header="host example", packed=packed)
                self.assertEqual(read("out.bmp"), bitmap_header(b"host example", first, second) + body)

    def test_every_byte_value_survives_the_encoding(self):
        image = bytes(range(256))
        for packed, body in ((False, image), (True, b"\x00\x01" + image[1:255] + b"\xff\x01")):
            with self.subTest(packed=packed):
                self.library.convert("out.bmp", image, 2048, 1, packed=packed)
                self.assertEqual(read("out.bmp"), bitmap_header(b"", 2048, 1) + body)

    def test_work_file_is_written_low_nibble_first_and_deleted_on_request(self):
        for delete in (False, True):
            with self.subTest(delete_work=delete):
                self.library.convert("out.bmp", bytes([0xF1, 0x0A]), 16, 1, header=b"hdr", delete_work=delete)
                if delete:
                    self.assertFalse(os.path.exists("temp"))
                else:
                    self.assertEqual(read("temp"), b"hdr\n1FA0")
        # The old spelling still works, and says it is old.
        with self.assertWarns(DeprecationWarning):
            self.library.convert("out.bmp", bytes([0xF1, 0x0A]), 16, 1, delete_work_file=True)
        self.assertFalse(os.path.exists("temp"))
        with self.assertRaises(TypeError):
            self.library.convert("out.bmp", bytes([0xF1, 0x0A]), 16, 1, delete_work=True, delete_work_file=True)

    def test_bitmap_path_may_be_str_bytes_or_path(self):
        for path in ("plain.bmp", b"bytes.bmp", pathlib.Path("sub") / "path.bmp", "bild-\u00e4.bmp"):
            with self.subTest(path=path):
                os.makedirs("sub", exist_ok=True)
                self.library.convert(path, IMAGE, 32, 2)
                self.assertEqual(read(path), bitmap_header(b"", 32, 2) + IMAGE)


class Failures(InScratchDir):
    def test_negative_codes_raise_with_code_and_meaning(self):
        os.mkdir("a directory.bmp")
        # The device behind a link of our own: the library never sees /dev/full itself.
        os.symlink("/dev/full", "full.bmp")
        cases = [
            ("a directory.bmp", -200, "the bitmap file cannot be opened"),
            ("no/such/directory/out.bmp", -200, "the bitmap file cannot be opened"),
            ("full.bmp", -101, "writing or closing the bitmap file failed"),
        ]
        for path, code, meaning in cases:
            with self.subTest(path=path):
                with self.assertRaises(ConversionError) as caught:
                    self.library.convert(path, IMAGE, 32, 2, delete_work=True)
                self.assertEqual((caught.exception.code, caught.exception.meaning), (code, meaning))
                self.assertIn(f"{code} ({meaning})", str(caught.exception))
                self.assertFalse(caught.exception.bitmap_complete)
                self.assertTrue(os.path.exists("temp"), "a failed conversion keeps the work file")

    def test_unremovable_work_file_raises_minus_one_with_a_complete_bitmap(self):
        # "temp" is writable by anyone, in a directory only root may change;
        # the bitmap goes where anyone may write.
        os.mkdir("locked")
        os.mkdir("open")
        os.chmod("open", 0o777)
        open("locked/temp", "wb").close()
        os.chmod("locked/temp", 0o666)
        os.chmod("locked", 0o755 if os.geteuid() == 0 else 0o555)
        self.addCleanup(os.chmod, os.path.join(self.dir, "locked"), 0o755)
        bitmap = os.path.join(self.dir, "open", "out.bmp")

        def convert():
            os.chdir(os.path.join(self.dir, "locked"))
            try:
                self.library.convert(bitmap, IMAGE, 32, 2, delete_work=True)
            except ConversionError as error:
                return 1 if error.code == -1 and error.bitmap_complete else 2
            return 3

        self.assertEqual(as_unprivileged(convert), 1)
        self.assertEqual(read(bitmap), bitmap_header(b"", 32, 2) + IMAGE)
        self.assertTrue(os.path.exists(os.path.join(self.dir, "locked", "temp")))

    def test_arguments_the_library_would_change_are_refused_before_any_file(self):
        cases = [
            dict(first_size=-1),
            dict(first_size=65536),
            dict(second_size=70000),
            dict(header="two\nlines"),
            dict(bitmap_path="out\0.bmp"),
        ]
        for change in cases:
            with self.subTest(**{k: repr(v) for k, v in change.items()}):
                arguments = dict(bitmap_path="out.bmp", image=IMAGE, first_size=32, second_size=2)
                arguments.update(change)
                with self.assertRaises(ValueError):
                    self.library.convert(**arguments)
                self.assertEqual(os.listdir("."), [])


class RawFunctions(InScratchDir):
    """The five declarations, called as a C host would."""

    def test_arguments_and_results_keep_their_c_types(self):
        # Negative and oversized int32 values reach the library as C would pass them.
        self.library.set_size(2**16 + 5, -1)
        self.library.set_del_tmp(0)
        with open("temp", "wb") as f:
            f.write(b"\n")
        self.assertEqual(self.library.create_bitmap(b"raw.bmp"), 0)
        self.assertEqual(read("raw.bmp"), b"\n\xfd\x05\x00\xff\xff")
        # Results are signed 32-bit.
        os.remove("temp")
        self.assertEqual(self.library.create_bitmap(b"raw.bmp"), -100)
        self.assertEqual(self.library.created_bitmap_packed(b"raw.bmp"), -100)
        self.assertEqual(self.library.DllMain(None, 1, None), 1)


class Threads(InScratchDir):
    def test_conversions_from_several_threads_take_turns(self):
        errors = []

        def work(thread):
            image = bytes([thread * 17 + 1]) * (thread + 1)
            try:
                for i in range(25):
                    path = f"t{thread}-{i}.bmp"
                    self.library.convert(path, image, 8 * (thread + 1), 1, header=f"thread {thread}",
                                         packed=i % 2 == 1)
                    expected = bitmap_header(f"thread {thread}".encode(), 8 * (thread + 1), 1) + image
                    if read(path) != expected:
                        errors.append(f"{path}: {read(path)!r}")
            except Exception as error:  # reported below, not lost in the thread
                errors.append(repr(error))

        threads = [threading.Thread(target=work, args=(t,)) for t in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])


class Reentrant(InScratchDir):
    """convert() and convert_file(): the legacy bytes, any paths, any threads."""

    WORK = b"host example\n" + zorvek_bitmap.encode_image(IMAGE)

    def test_bytes_equal_the_legacy_functions(self):
        for packed in (False, True):
            for first, second in ((32, 2), (16, 2), (0, 0), (65535, 3)):
                with self.subTest(packed=packed, first=first, second=second):
                    self.library.convert("legacy.zbm", IMAGE, first, second, header="host example", packed=packed)
                    expected = read("legacy.zbm")
                    self.assertEqual(zorvek_bitmap.convert(self.WORK, first, second, packed=packed), expected)
                    with open("in.work", "wb") as f:
                        f.write(self.WORK)
                    zorvek_bitmap.convert_file("in.work", pathlib.Path("out.zbm"), first, second, packed=packed)
                    self.assertEqual(read("out.zbm"), expected)
        self.assertEqual(zorvek_bitmap.convert(bytearray(b"\n1F"), 8, 1), b"\n\xfd\x08\x00\x01\x00\xf1")

    def test_arguments_are_checked_before_anything_is_touched(self):
        cases = [
            (TypeError, lambda: zorvek_bitmap.convert("text", 8, 1)),
            (TypeError, lambda: zorvek_bitmap.convert(b"\n", 8.0, 1)),
            (TypeError, lambda: zorvek_bitmap.convert(b"\n", True, 1)),
            (ValueError, lambda: zorvek_bitmap.convert(b"\n", 8, 65536)),
            (ValueError, lambda: zorvek_bitmap.convert(b"\n", -1, 1)),
            (TypeError, lambda: zorvek_bitmap.convert(b"\n", 8, 1, packed="yes")),
            (TypeError, lambda: zorvek_bitmap.convert_file(None, "out.zbm", 8, 1)),
            (ValueError, lambda: zorvek_bitmap.convert_file("in\0.work", "out.zbm", 8, 1)),
            (ValueError, lambda: zorvek_bitmap.convert_file("in.work", "out.zbm", 8, 70000, delete_work=True)),
        ]
        with open("in.work", "wb") as f:
            f.write(b"\n12")
        for error, call in cases:
            with self.subTest(error=error.__name__):
                self.assertRaises(error, call)
                self.assertEqual(sorted(os.listdir(".")), ["in.work"])

    def test_failures_raise_with_code_and_meaning(self):
        os.mkdir("a directory.zbm")
        with open("in.work", "wb") as f:
            f.write(b"\n12")
        cases = [
            ("missing.work", "out.zbm", -100, "the work file cannot be opened"),
            ("in.work", "a directory.zbm", -200, "the bitmap file cannot be opened"),
            ("in.work", "in.work", -200, "the bitmap file cannot be opened"),
        ]
        for work, bitmap, code, words in cases:
            with self.subTest(work=work, bitmap=bitmap):
                with self.assertRaises(ConversionError) as caught:
                    zorvek_bitmap.convert_file(work, bitmap, 16, 1, delete_work=True)
                self.assertEqual((caught.exception.code, caught.exception.meaning), (code, words))
        self.assertEqual(read("in.work"), b"\n12")

    def test_threads_convert_at_once(self):
        errors = []

        def work(thread):
            # 20000 bytes: 8000 x 20 pixels, one row of them per 400 bytes.
            image = bytes([thread * 17 + 1, 0, 0, 0xFF]) * 5000
            header = f"thread {thread}".encode()
            text = header + b"\n" + zorvek_bitmap.encode_image(image)
            expected = bitmap_header(header, 8000, 20) + image
            try:
                with open(f"t{thread}.work", "wb") as f:
                    f.write(text)
                for i in range(20):
                    if zorvek_bitmap.convert(text, 8000, 20) != expected:
                        errors.append(f"thread {thread}, buffer {i}")
                    zorvek_bitmap.convert_file(f"t{thread}.work", f"t{thread}.zbm", 8000, 20)
                    if read(f"t{thread}.zbm") != expected:
                        errors.append(f"thread {thread}, file {i}")
            except Exception as error:  # reported below, not lost in the thread
                errors.append(repr(error))

        threads = [threading.Thread(target=work, args=(t,)) for t in range(6)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])
        self.assertFalse(os.path.exists("temp"), "nothing touches ./temp")

    def test_two_processes_in_the_same_directory(self):
        with open("temp", "wb") as f:
            f.write(b"the caller's own temp")
        script = (
            "import sys, zorvek_bitmap\n"
            "n = int(sys.argv[1])\n"
            "image = bytes([n * 40 + 1]) * 30000 + bytes(3000)\n"
            "work = f'process {n}'.encode() + b'\\n' + zorvek_bitmap.encode_image(image)\n"
            "open(f'p{n}.work', 'wb').write(work)\n"
            "for i in range(30):\n"
            "    zorvek_bitmap.convert_file(f'p{n}.work', f'p{n}.zbm', 8 * len(image) % 65536, 8, packed=True)\n"
            "    assert open(f'p{n}.zbm', 'rb').read() == zorvek_bitmap.convert(work, 8 * len(image) % 65536, 8,"
            " packed=True), i\n"
        )
        children = [subprocess.Popen([sys.executable, "-c", script, str(n)]) for n in (1, 2)]
        self.assertEqual([child.wait() for child in children], [0, 0])
        self.assertEqual(read("temp"), b"the caller's own temp")



class ImageBytes(InScratchDir):
    """write(), read() and their files: the bytes of the hex text, and back."""

    def test_write_equals_convert_and_reads_back_in_each_form(self):
        rng = random.Random(7)
        for first, second in ((0, 5), (8, 1), (5, 3), (333, 7), (65535, 9)):
            size = (first * second + 7) // 8
            count = first * second // 8
            image = bytes(rng.choice((0, 0, 0xFF, rng.randrange(256))) for _ in range(size))
            for packed in (False, True):
                with self.subTest(first=first, second=second, packed=packed):
                    bitmap = zorvek_bitmap.write(image, first, second, header="héader", packed=packed)
                    work = "héader\n".encode() + zorvek_bitmap.encode_image(image)
                    self.assertEqual(bitmap, zorvek_bitmap.convert(work, first, second, packed=packed))
                    form = "packed" if packed else "plain"
                    back = zorvek_bitmap.read(bitmap, form=form)
                    expected = image[:count] + bytes(size - count) if packed else image
                    self.assertEqual(back, zorvek_bitmap.Bitmap("héader\n".encode(), first, second, form, expected))
                    zorvek_bitmap.write_file("out.zbm", image, first, second, header=b"h\xe9ader", packed=packed)
                    self.assertEqual(zorvek_bitmap.read_file(pathlib.Path("out.zbm"), form).header, b"h\xe9ader\n")

    def test_every_bytes_like_object_is_taken(self):
        image = bytes([0x12, 0x00, 0x00, 0xF1])
        expected = zorvek_bitmap.write(image, 32, 1)
        with open("map", "w+b") as f:
            f.write(image)
            f.flush()
            with mmap.mmap(f.fileno(), 0) as mapped:
                for like in (bytearray(image), memoryview(image), array.array("B", image), array.array("H", [0x12, 0xF100]),
                             mapped):
                    with self.subTest(kind=type(like).__name__):
                        self.assertEqual(zorvek_bitmap.write(like, 32, 1), expected)
                        self.assertEqual(zorvek_bitmap.read(bytearray(expected)).image, image)
                        self.assertEqual(zorvek_bitmap.convert(array.array("B", b"\n1F"), 8, 1),
                                         b"\n\xfd\x08\x00\x01\x00\xf1")
        for not_bytes in ("text", 12, None, [1, 2]):
            with self.assertRaises(TypeError) as caught:
                zorvek_bitmap.write(not_bytes, 8, 1)
            self.assertIn("bytes-like", str(caught.exception))

    def test_failures_raise_with_their_codes(self):
        ambiguous = zorvek_bitmap.write(bytes(2), 16, 1, packed=True)  # 00 02 reads plain as 00 02
        cases = [
            (lambda: zorvek_bitmap.read(b"HDR\n"), -600),
            (lambda: zorvek_bitmap.read(ambiguous), -602),
            (lambda: zorvek_bitmap.read(zorvek_bitmap.write(b"\x21\x00", 16, 1), form="packed"), -601),
            (lambda: zorvek_bitmap.write_file("no/such/dir.zbm", b"\x01", 8, 1), -200),
        ]
        for call, code in cases:
            with self.subTest(code=code):
                with self.assertRaises(ConversionError) as caught:
                    call()
                self.assertEqual(caught.exception.code, code)
                self.assertEqual(caught.exception.meaning, zorvek_bitmap.MEANINGS[code])
        self.assertEqual(zorvek_bitmap.read(ambiguous, form="packed").image, bytes(2))
        for call in (lambda: zorvek_bitmap.write(b"\x01\x02", 8, 1),
                     lambda: zorvek_bitmap.write(b"\x01", 8, 1, header="two\nlines"),
                     lambda: zorvek_bitmap.read(ambiguous, form="any")):
            self.assertRaises(ValueError, call)
        self.assertEqual(os.listdir("."), [])

    def test_meanings_are_the_headers_codes(self):
        header = pathlib.Path(__file__).resolve().parents[2] / "include" / "ZorvekBitmapCommon.h"
        codes = {int(value) for value in re.findall(r"ZORVEK_BITMAP_\w+ = (-?\d+)", header.read_text())}
        self.assertEqual(set(zorvek_bitmap.MEANINGS), codes)

    def test_version_is_the_librarys(self):
        self.assertRegex(zorvek_bitmap.__version__, r"^1\.\d+\.\d+$")
        self.assertEqual(zorvek_bitmap.__version__.split(".")[0], "1")


class FormsThatReadBack(InScratchDir):
    """form="auto": every file it writes reads back under form="auto"."""

    @staticmethod
    def back(image, first, second, form):
        """The pixels a reading in form gives: a packed body stores whole bytes only."""
        if form == "plain":
            return FormsThatReadBack.pixels(image, first, second)
        count = first * second // 8
        return image[:count] + bytes(len(image) - count)

    @staticmethod
    def pixels(image, first, second):
        """The image's pixels: bits past the last one are none of them, and
        auto writes them 0."""
        rest = first * second % 8
        return image[:-1] + bytes([image[-1] & 0xFF00 >> rest & 0xFF]) if rest else image

    def assert_reads_back(self, data, image, first, second):
        bitmap = zorvek_bitmap.read(data)
        self.assertEqual(bitmap.size, (first, second))
        self.assertEqual(self.pixels(bitmap.image, first, second), self.back(image, first, second, bitmap.form))
        return bitmap

    def test_the_file_that_reads_both_ways_gets_a_byte_past_its_image(self):
        # 00 02 is plain 00 02, and packed a run of two 0x00 bytes: today's
        # files of it are ambiguous in both forms.
        for form in ("plain", "packed"):
            with self.assertRaises(ConversionError) as caught:
                zorvek_bitmap.read(zorvek_bitmap.write(b"\x00\x02", 16, 1, form=form))
            self.assertEqual(caught.exception.code, -602)
        data = zorvek_bitmap.write(b"\x00\x02", 16, 1, header="x", form="auto")
        self.assertEqual(data, bitmap_header(b"x", 16, 1) + b"\x00\x02\x00")
        self.assertEqual(zorvek_bitmap.read(data), zorvek_bitmap.Bitmap(b"x\n", 16, 1, "plain", b"\x00\x02"))
        self.assertEqual(zorvek_bitmap.read(data, form="plain").image, b"\x00\x02")
        with self.assertRaises(ConversionError) as caught:
            zorvek_bitmap.read(data, form="packed")
        self.assertEqual(caught.exception.code, -601)
        zorvek_bitmap.write_file("tie.zbm", b"\x00\x02", 16, 1, header="x", form="auto")
        self.assertEqual(read("tie.zbm"), data)
        self.assertEqual(os.listdir("."), ["tie.zbm"])

    def test_random_images_read_back(self):
        rng = random.Random(11)
        for round_ in range(300):
            first, second = rng.choice((1, 3, 8, 16, 17, 40, 333)), rng.randrange(1, 6)
            size = (first * second + 7) // 8
            # Runs, literals, and the bytes that packed records are made of.
            image = bytes(rng.choice((0, 0, 0xFF, 0xFF, 1, 2, rng.randrange(256))) for _ in range(size))
            with self.subTest(round=round_, first=first, second=second, image=image.hex()):
                self.assert_reads_back(zorvek_bitmap.write(image, first, second, form="auto"), image, first, second)

    def test_dithered_photos_read_back(self):
        if Image is None:
            self.skipTest("Pillow is not installed")
        ambiguous = 0
        for seed in range(12):
            photo = synthetic_photo(seed, 96 + seed, 64)
            data = zorvek_bitmap.from_image(photo)
            self.assertEqual(zorvek_bitmap.read(data).image, zorvek_bitmap.draw(photo.tobytes(), photo.size).image)
            try:
                zorvek_bitmap.read(zorvek_bitmap.from_image(photo, form="packed"))
            except ConversionError as error:
                ambiguous += error.code == -602
            zorvek_bitmap.write_file("photo.zbm", zorvek_bitmap.read(data).image, *photo.size, form="auto")
            self.assertEqual(zorvek_bitmap.read_file("photo.zbm").image, zorvek_bitmap.read(data).image)
        # The photos are the case that went wrong: packed, most of them read as either form.
        self.assertGreater(ambiguous, 6)

    def test_form_and_its_old_spelling(self):
        image = bytes([0x00, 0x00, 0xFF, 0xF1])
        for packed, form in ((True, "packed"), (False, "plain")):
            self.assertEqual(zorvek_bitmap.write(image, 32, 1, packed=packed), zorvek_bitmap.write(image, 32, 1, form=form))
        self.assertEqual(zorvek_bitmap.write(image, 32, 1), zorvek_bitmap.write(image, 32, 1, form="plain"))
        cases = [
            (TypeError, dict(form="plain", packed=True)),
            (TypeError, dict(form=1)),
            (ValueError, dict(form="any")),
            (TypeError, dict(packed="yes")),
        ]
        for error, arguments in cases:
            with self.subTest(**{k: repr(v) for k, v in arguments.items()}):
                self.assertRaises(error, zorvek_bitmap.write, image, 32, 1, **arguments)
                self.assertRaises(error, zorvek_bitmap.write_file, "out.zbm", image, 32, 1, **arguments)
        self.assertEqual(os.listdir("."), [])


class OneOpenFile(InScratchDir):
    def test_a_file_replaced_while_it_is_read_gives_one_version(self):
        # Two versions that differ in every part: header length, sizes, image.
        versions = [(b"first version", 64, 64, bytes([0x5A]) * 512),
                    (b"the second, longer header", 128, 48, bytes([0xC3, 0x00]) * 384)]
        expected = [zorvek_bitmap.Bitmap(h + b"\n", w, hh, "plain", i) for h, w, hh, i in versions]
        zorvek_bitmap.write_file("page.zbm", versions[0][3], *versions[0][1:3], header=versions[0][0])
        stop = threading.Event()
        errors = []

        def replace():
            n = 0
            while not stop.is_set():
                header, first, second, image = versions[n % 2]
                zorvek_bitmap.write_file("page.zbm", image, first, second, header=header)
                n += 1

        writer = threading.Thread(target=replace)
        writer.start()
        try:
            seen = set()
            # 4000 rounds, more on a machine so busy that the writer lags.
            for round_ in range(20000):
                bitmap = zorvek_bitmap.read_file("page.zbm")
                if bitmap not in expected:
                    errors.append(bitmap)
                seen.add(bitmap.header)
                if round_ >= 4000 and len(seen) == 2:
                    break
        finally:
            stop.set()
            writer.join()
        self.assertEqual(errors[:3], [])
        self.assertEqual(len(seen), 2, "the writer did not get to replace the file while it was read")


class Errors(InScratchDir):
    """Each kind of failure as the exception a Python program catches."""

    def test_real_conditions_raise_what_python_programs_catch(self):
        os.mkdir("a directory.zbm")
        open("empty.zbm", "wb").close()
        with open("damaged.zbm", "wb") as f:
            f.write(zorvek_bitmap.write(b"\x21\x00", 16, 1)[:-2])
        with open("in.work", "wb") as f:
            f.write(b"\n12")
        os.symlink("/dev/full", "full.zbm")
        os.symlink("/dev/null", "device.zbm")
        cases = [
            # call, the exception, its code (None: Python's own)
            (lambda: zorvek_bitmap.read_file("missing.zbm"), FileNotFoundError, None),
            (lambda: zorvek_bitmap.read_file("a directory.zbm"), IsADirectoryError, None),
            (lambda: zorvek_bitmap.read_file("device.zbm"), OSError, -200),
            (lambda: zorvek_bitmap.read_file("empty.zbm"), ValueError, -600),
            (lambda: zorvek_bitmap.read_file("damaged.zbm"), ValueError, -601),
            (lambda: zorvek_bitmap.read(read("damaged.zbm")), ValueError, -601),
            (lambda: zorvek_bitmap.read(b"\x00\x02", form="packed"), ValueError, -600),
            (lambda: zorvek_bitmap.write_file("no/such/dir.zbm", b"\x01", 8, 1), OSError, -200),
            (lambda: zorvek_bitmap.write_file("a directory.zbm", b"\x01", 8, 1), OSError, -200),
            (lambda: zorvek_bitmap.write_file("full.zbm", bytes(4096), 8, 4096), OSError, -101),
            (lambda: zorvek_bitmap.convert_file("missing.work", "out.zbm", 8, 1), OSError, -100),
            (lambda: self.library.convert("a directory.zbm", b"\x01", 8, 1), OSError, -200),
        ]
        for call, kind, code in cases:
            with self.subTest(kind=kind.__name__, code=code):
                with self.assertRaises(kind) as caught:
                    call()
                error = caught.exception
                if code is None:
                    self.assertNotIsInstance(error, ConversionError)
                    continue
                self.assertIsInstance(error, ConversionError)
                self.assertEqual((error.code, error.meaning), (code, zorvek_bitmap.meaning(code)))
                # A damaged file is no I/O failure: except OSError lets it through.
                self.assertEqual(isinstance(error, OSError), kind is OSError)
                if kind is OSError:
                    self.assertEqual(error.strerror, error.meaning)
        # A failure of the work file names the work file, not the bitmap file.
        with self.assertRaises(OSError) as caught:
            zorvek_bitmap.convert_file("missing.work", "out.zbm", 8, 1)
        self.assertEqual(caught.exception.filename, "missing.work")

    def test_a_file_without_read_rights_is_a_permission_error(self):
        zorvek_bitmap.write_file("secret.zbm", b"\x01", 8, 1)
        os.chmod("secret.zbm", 0)

        def read_it():
            try:
                zorvek_bitmap.read_file(os.path.join(self.dir, "secret.zbm"))
            except PermissionError as error:
                return 0 if not isinstance(error, ConversionError) else 2
            return 3

        self.assertEqual(as_unprivileged(read_it), 0)

    def test_every_code_has_its_kind(self):
        kinds = {OSError: (-1, -100, -101, -200, -201, -603), ValueError: (-400, -500, -600, -601, -602),
                 MemoryError: (-300,)}
        for kind, codes in kinds.items():
            for code in codes:
                with self.subTest(code=code):
                    error = ConversionError(code, "x.zbm")
                    self.assertIsInstance(error, kind)
                    self.assertIsInstance(error, ConversionError)
                    others = [other for other in kinds if other is not kind]
                    self.assertFalse(any(isinstance(error, other) for other in others))
                    self.assertEqual(str(error), f"x.zbm: {code} ({zorvek_bitmap.meaning(code)})")
                    # As a process pool hands it back.
                    back = pickle.loads(pickle.dumps(error))
                    self.assertEqual((type(back), back.code, back.path, str(back)),
                                     (type(error), code, "x.zbm", str(error)))

    def test_wrong_types_and_numbers_out_of_range(self):
        cases = [
            (TypeError, lambda: self.library.convert("out.zbm", IMAGE, 32, 2, header=65536)),
            (TypeError, lambda: self.library.convert("out.zbm", IMAGE, 32, 2, header=2**70)),
            (TypeError, lambda: zorvek_bitmap.write_work_file(65536, IMAGE)),
            (TypeError, lambda: zorvek_bitmap.write_work_file(b"", 2**70)),
            (TypeError, lambda: zorvek_bitmap.encode_image(2**70)),
            (TypeError, lambda: zorvek_bitmap.encode_image(16)),
            (TypeError, lambda: zorvek_bitmap.write(IMAGE, 32, 2, header=65536)),
            (TypeError, lambda: zorvek_bitmap.read(2**70)),
            (TypeError, lambda: zorvek_bitmap.read_file(12.5)),
            (ValueError, lambda: zorvek_bitmap.write(IMAGE, 2**70, 2)),
            (ValueError, lambda: zorvek_bitmap.convert(b"\n", 8, -2**70)),
            (ValueError, lambda: self.library.convert("out.zbm", IMAGE, 2**70, 2)),
            (ValueError, lambda: zorvek_bitmap.convert_file("in.work", "out.zbm", 2**70, 1)),
        ]
        for kind, call in cases:
            with self.subTest(kind=kind.__name__):
                with self.assertRaises(kind) as caught:
                    call()
                self.assertNotIsInstance(caught.exception, OverflowError)
        self.assertEqual(os.listdir("."), [])

    def test_meanings_are_the_librarys_words(self):
        library = zorvek_bitmap._reentrant_library()
        if not hasattr(library, "zorvek_bitmap_result_text"):
            self.skipTest("the loaded library is older than 1.2: it has no zorvek_bitmap_result_text")
        for code in list(zorvek_bitmap.MEANINGS) + [1, -2, -999]:
            with self.subTest(code=code):
                words = library.zorvek_bitmap_result_text(code).decode()
                self.assertEqual(zorvek_bitmap.MEANINGS.get(code, "unknown result code"), words)
                self.assertEqual(zorvek_bitmap.meaning(code), words)


try:
    from PIL import Image
except ImportError:
    Image = None


@unittest.skipIf(Image is None and os.environ.get("ZORVEK_BITMAP_PILLOW") != "required", "Pillow is not installed")
class Pictures(InScratchDir):
    """The Pillow bridge, under the tool's picture convention."""

    def test_bilevel_pictures_survive_the_round_trip_at_any_width(self):
        rng = random.Random(3)
        for width, height in ((1, 1), (7, 5), (8, 3), (13, 11), (64, 2)):
            picture = Image.new("L", (width, height))
            picture.putdata([rng.choice((0, 255)) for _ in range(width * height)])
            for packed in (False, True):
                with self.subTest(width=width, height=height, packed=packed):
                    bitmap = zorvek_bitmap.read(zorvek_bitmap.from_image(picture, dither=False, packed=packed),
                                                form="packed" if packed else "plain")
                    back = zorvek_bitmap.to_image(bitmap)
                    self.assertEqual((back.mode, back.size), ("1", (width, height)))
                    expected = list(picture.convert("1").getdata())
                    if packed:  # the pixels past the last whole byte are not stored: white
                        lost = width * height % 8
                        expected[len(expected) - lost:] = [255] * lost
                    self.assertEqual(list(back.getdata()), expected)

    def test_convention_first_size_wide_rows_unpadded_one_is_black(self):
        # 3 x 3: a black diagonal, bits 100 010 001 across the bytes.
        picture = zorvek_bitmap.to_image(zorvek_bitmap.Bitmap(b"\n", 3, 3, "plain", bytes([0b10001000, 0b10000000])))
        self.assertEqual([picture.getpixel((x, y)) for y in range(3) for x in range(3)],
                         [0, 255, 255, 255, 0, 255, 255, 255, 0])
        grey = Image.new("L", (40, 10), 128)
        bitmap = zorvek_bitmap.read(zorvek_bitmap.from_image(grey, header="grey"))
        self.assertEqual((bitmap.header, bitmap.first_size, bitmap.second_size), (b"grey\n", 40, 10))
        drawn = zorvek_bitmap.draw(grey.tobytes(), grey.size, layout="GREY")
        self.assertEqual(list(zorvek_bitmap.to_image(bitmap).getdata()), list(zorvek_bitmap.to_image(drawn).getdata()))


def synthetic_photo(seed, width, height):
    """A grey picture with a photo's mix of smooth shading and grain."""
    rng = random.Random(seed)
    cx, cy = rng.uniform(0, width), rng.uniform(0, height)
    picture = Image.new("L", (width, height))
    picture.putdata([max(0, min(255, int(128 + 100 * math.cos(((x - cx) ** 2 + (y - cy) ** 2) ** 0.5 / 9)
                                         + rng.gauss(0, 25))))
                     for y in range(height) for x in range(width)])
    return picture


def logo(mode):
    """20 x 10: an opaque black square (4 x 4 at 2, 3) on transparent paper."""
    rgba = Image.new("RGBA", (20, 10), (0, 0, 0, 0))
    rgba.paste((0, 0, 0, 255), (2, 3, 6, 7))
    if mode == "P":
        picture = rgba.convert("RGB").convert("P")
        picture.info["transparency"] = picture.getpixel((0, 0))
        # Index 0 black: the paper must be another index for transparency.
        picture = Image.new("P", (20, 10), 1)
        picture.putpalette([0, 0, 0, 255, 0, 0])
        picture.paste(0, (2, 3, 6, 7))
        picture.info["transparency"] = 1
        return picture
    return rgba.convert(mode)


@unittest.skipIf(Image is None and os.environ.get("ZORVEK_BITMAP_PILLOW") != "required", "Pillow is not installed")
class Transparency(InScratchDir):
    def test_transparency_is_composed_over_the_background(self):
        square = {(x, y) for x in range(2, 6) for y in range(3, 7)}
        for mode in ("RGBA", "LA", "P"):
            for background, paper in (("white", 255), ("black", 0)):
                with self.subTest(mode=mode, background=background):
                    picture = zorvek_bitmap.to_image(zorvek_bitmap.from_image(logo(mode), background=background))
                    pixels = {(x, y): picture.getpixel((x, y)) for y in range(10) for x in range(20)}
                    self.assertEqual({p for p, v in pixels.items() if v == 0} - square,
                                     set() if paper else set(pixels) - square)
                    self.assertTrue(all(pixels[p] == 0 for p in square))
        self.assertRaises(ValueError, zorvek_bitmap.from_image, logo("RGBA"), background="grey")

    def test_bitmap_sizes_and_bytes_for_to_image(self):
        data = zorvek_bitmap.write(bytes([0b10001000, 0b10000000]), 3, 3, form="auto")
        bitmap = zorvek_bitmap.read(data)
        self.assertEqual((bitmap.width, bitmap.height, bitmap.size), (3, 3, (3, 3)))
        self.assertEqual(zorvek_bitmap.to_image(data).tobytes(), zorvek_bitmap.to_image(bitmap).tobytes())
        self.assertEqual(zorvek_bitmap.to_image(bytearray(data)).size, (3, 3))
        # Pictures of no pixels, whose widths are multiples of 8 too.
        for size in ((0, 5), (8, 0), (5, 0), (0, 0)):
            with self.subTest(size=size):
                data = zorvek_bitmap.from_image(Image.new("L", size))
                self.assertEqual(zorvek_bitmap.to_image(data).size, size)


@unittest.skipIf(Image is None and os.environ.get("ZORVEK_BITMAP_PILLOW") != "required", "Pillow is not installed")
class PillowKnowsZbm(InScratchDir):
    """Pillow's own API, as a Pillow user calls it: nothing of the module but its import."""

    def test_saved_pictures_open_as_what_was_saved(self):
        rng = random.Random(5)
        bits = Image.new("1", (13, 7))
        bits.putdata([rng.choice((0, 255)) for _ in range(13 * 7)])
        grey = synthetic_photo(1, 40, 30)
        # Grey drawn by the library, as grey in RGB or in a palette of greys.
        drawn = zorvek_bitmap.to_image(zorvek_bitmap.draw(grey.tobytes(), grey.size))
        for picture, expected in ((bits, bits), (grey, drawn), (grey.convert("RGB"), drawn),
                                  (grey.convert("P"), drawn)):
            with self.subTest(mode=picture.mode):
                picture.save("picture.zbm")
                with Image.open("picture.zbm") as opened:
                    self.assertEqual((opened.format, opened.mode, opened.size), ("ZBM", "1", picture.size))
                    self.assertEqual(opened.info["header"], b"\n")
                    self.assertIn(opened.info["form"], ("plain", "packed"))
                    self.assertEqual(opened.tobytes(), expected.tobytes())

    def test_options_and_file_objects(self):
        paper = Image.new("L", (64, 32), 255)
        paper.paste(0, (0, 0, 64, 2))
        out = io.BytesIO()
        paper.save(out, format="ZBM", header=b"two lines of black", form="packed")
        out.seek(0)
        with Image.open(out) as opened:
            self.assertEqual((opened.info["header"], opened.info["form"]), (b"two lines of black\n", "packed"))
            opened.load()
            self.assertEqual(opened.tobytes(), paper.convert("1").tobytes())
            # Saved again, it keeps its header line.
            opened.save("again.zbm", form="plain")
        with Image.open("again.zbm") as again:
            self.assertEqual((again.info["header"], again.info["form"]), (b"two lines of black\n", "plain"))
        with open("again.zbm", "rb") as f, Image.open(f) as named:
            self.assertEqual(named.size, (64, 32))

    def test_other_files_and_names_are_not_taken(self):
        png = Image.new("L", (5, 5), 0)
        png.save("really-a-png.zbm", format="PNG")
        with Image.open("really-a-png.zbm") as opened:
            self.assertEqual(opened.format, "PNG")
        Image.new("1", (16, 8)).save("bitmap.zbm")
        shutil.copy("bitmap.zbm", "bitmap.dat")
        for source in ("bitmap.dat", io.BytesIO(b"a header\n\xfd\x10"), open("bitmap.dat", "rb")):
            with self.subTest(source=getattr(source, "name", source)):
                with self.assertRaises(Image.UnidentifiedImageError):
                    Image.open(source)
                if hasattr(source, "close"):
                    source.close()
        with Image.open(io.BytesIO(read("bitmap.zbm"))) as nameless:
            self.assertEqual((nameless.format, nameless.size), ("ZBM", (16, 8)))

    def test_a_large_image_in_a_small_file_meets_pillows_limit_before_it_is_made(self):
        # 65535 x 65535 blank pixels: 536,821,760 image bytes in 32 KiB of
        # packed runs of 65535.
        count = 65535 * 65535 // 8
        body = b"\x00\x00\xff\xff" * (count // 65535) + bytes([0x00, 0x00]) + (count % 65535).to_bytes(2, "little")
        with open("bomb.zbm", "wb") as f:
            f.write(bitmap_header(b"", 65535, 65535) + body)
        tracemalloc.start()
        try:
            with self.assertRaises(Image.DecompressionBombError):
                Image.open("bomb.zbm")
            self.assertLess(tracemalloc.get_traced_memory()[1], 16 << 20, "the image was made before the check")
        finally:
            tracemalloc.stop()

    def test_modes_it_cannot_write_raise_os_error(self):
        for mode in ("YCbCr", "HSV", "LAB"):
            with self.subTest(mode=mode):
                with self.assertRaises(OSError):
                    Image.new(mode, (8, 8)).save("out.zbm")

    def test_pillow_works_on_what_it_opened(self):
        from PIL import ImageOps
        photo = synthetic_photo(3, 80, 60)
        photo.save("photo.zbm")
        with Image.open("photo.zbm") as opened:
            flipped = ImageOps.flip(opened)
            self.assertEqual(flipped.getpixel((0, 0)), opened.getpixel((0, 59)))
            inverted = ImageOps.invert(opened.convert("L"))
            self.assertEqual(inverted.getpixel((5, 5)), 255 - opened.getpixel((5, 5)))
            opened.thumbnail((40, 40))
            self.assertEqual(opened.size, (40, 30))
            opened.save("small.zbm")
        with Image.open("small.zbm") as small:
            self.assertEqual((small.mode, small.size), ("1", (40, 30)))


if __name__ == "__main__":
    unittest.main()
