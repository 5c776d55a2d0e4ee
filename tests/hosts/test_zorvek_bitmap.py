# SPDX-License-Identifier: MIT
"""The Python module over the real libraries, which ZORVEK_BITMAP_LIBRARY and
ZORVEK_BITMAP_REENTRANT_LIBRARY name."""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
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
            with self.subTest(delete_work_file=delete):
                self.library.convert("out.bmp", bytes([0xF1, 0x0A]), 16, 1, header=b"hdr",
                                     delete_work_file=delete)
                if delete:
                    self.assertFalse(os.path.exists("temp"))
                else:
                    self.assertEqual(read("temp"), b"hdr\n1FA0")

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
                    self.library.convert(path, IMAGE, 32, 2, delete_work_file=True)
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
                self.library.convert(bitmap, IMAGE, 32, 2, delete_work_file=True)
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


if __name__ == "__main__":
    unittest.main()
