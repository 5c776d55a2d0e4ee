# SPDX-License-Identifier: MIT
"""ZorvekBitmap from Python, with the standard library only.

Library() loads the shared library and declares its five functions with their
exact C types; they are there as attributes for hosts that want the raw calls.
Library.convert() is the Pythonic way: it writes the work file, converts in
either form and raises ConversionError on a negative result code.

    import zorvek_bitmap
    library = zorvek_bitmap.Library()   # loads libZorvekBitmap.so.1
    library.convert("out.bmp", bytes([0x00, 0x00, 0xFF, 0xF1]), 32, 1,
                    header="my image", packed=True)
"""
import ctypes
import os
import threading

__all__ = ["ConversionError", "DEFAULT_NAME", "Library", "MEANINGS", "WORK_FILE",
           "encode_image", "meaning", "write_work_file"]

# The versioned name: a host keeps the ABI it was written for.
DEFAULT_NAME = "ZorvekBitmap.dll" if os.name == "nt" else "libZorvekBitmap.so.1"

# The library always reads this file from the current directory.
WORK_FILE = "temp"

MEANINGS = {
    0: "done",
    -1: "done, but the work file could not be removed",
    -100: 'the work file "temp" cannot be opened',
    -200: "the bitmap file cannot be opened",
    -101: "writing or closing the bitmap file failed",
    -201: "reading or closing the work file failed",
    -300: "out of memory",
}


def meaning(code):
    """The result code in words."""
    return MEANINGS.get(code, "unknown result code")


class ConversionError(Exception):
    """A conversion returned a negative result code.

    code is the result code, meaning its words, path the bitmap path given.
    For -1 (bitmap_complete) the bitmap file is whole and only the work file
    was left behind; for every other code it is empty or incomplete.
    """

    def __init__(self, code, path):
        self.code = code
        self.meaning = meaning(code)
        self.path = path
        super().__init__(f"{os.fsdecode(path)}: {code} ({self.meaning})")

    @property
    def bitmap_complete(self):
        return self.code == -1


# Each byte with its two nibbles swapped: hex() of the swapped byte spells the
# original low nibble first, as the work file wants it.
_SWAPPED_NIBBLES = bytes(((b & 0x0F) << 4) | (b >> 4) for b in range(256))


def encode_image(image):
    """Image bytes as work-file text: two digits per byte, low nibble first (0xF1 is b"1F")."""
    return bytes(image).translate(_SWAPPED_NIBBLES).hex().upper().encode("ascii")


def write_work_file(header, image):
    """Writes the work file "temp" into the current directory.

    header is the first line (str or bytes, without its line feed); image the
    raw image bytes, which are written as hexadecimal text.
    """
    line = header.encode("utf-8") if isinstance(header, str) else bytes(header)
    if b"\n" in line:
        raise ValueError("the header line must not hold a line feed")
    text = encode_image(image)
    with open(WORK_FILE, "wb") as out:
        out.write(line + b"\n")
        out.write(text)


# The settings and the work file name are shared by the whole process, and
# ctypes lets other Python threads run during a call: conversions take turns,
# whichever Library object starts them.
_one_at_a_time = threading.Lock()


class Library:
    """The loaded library. path: a file name or path for the platform's loader
    (default DEFAULT_NAME, found the way the loader finds libraries)."""

    def __init__(self, path=None):
        # WinDLL: the DLL's functions are __stdcall.
        loader = ctypes.WinDLL if os.name == "nt" else ctypes.CDLL
        self._dll = loader(path or DEFAULT_NAME)
        i32, u32 = ctypes.c_int32, ctypes.c_uint32
        self.set_size = self._declare("set_size", None, i32, i32)
        self.set_del_tmp = self._declare("set_del_tmp", None, i32)
        self.create_bitmap = self._declare("create_bitmap", i32, ctypes.c_char_p)
        self.created_bitmap_packed = self._declare("created_bitmap_packed", i32, ctypes.c_char_p)
        # The loader's entry routine; declared for completeness, never needed.
        self.DllMain = self._declare("DllMain", i32, ctypes.c_void_p, u32, ctypes.c_void_p)

    def _declare(self, name, result, *arguments):
        function = getattr(self._dll, name)
        function.argtypes = arguments
        function.restype = result
        return function

    def convert(self, bitmap_path, image, first_size, second_size, *, header="",
                packed=False, delete_work_file=False):
        """Writes "temp" from header and image, then converts it into bitmap_path.

        first_size and second_size (0 to 65535) go into the bitmap header; the
        packed form covers first_size * second_size / 8 image bytes.
        delete_work_file removes "temp" after a successful conversion.
        Raises ConversionError on a negative result code, ValueError (before
        touching any file) on arguments the library would silently change.
        """
        for name, value in (("first_size", first_size), ("second_size", second_size)):
            if not 0 <= value <= 0xFFFF:
                raise ValueError(f"{name} must lie in 0..65535, not {value}")
        path = os.fsencode(bitmap_path)
        if b"\0" in path:
            raise ValueError("the bitmap path must not hold a zero byte")
        convert = self.created_bitmap_packed if packed else self.create_bitmap
        with _one_at_a_time:
            write_work_file(header, image)
            self.set_size(first_size, second_size)
            self.set_del_tmp(1 if delete_work_file else 0)
            code = convert(path)
        if code < 0:
            raise ConversionError(code, bitmap_path)
