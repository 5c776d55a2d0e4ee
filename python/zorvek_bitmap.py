# SPDX-License-Identifier: MIT
"""ZorvekBitmap from Python, with the standard library only.

For new code, the two functions of the reentrant library: any paths, bytes
in and out, any number of threads at once (ctypes lets go of the GIL during
each call), ConversionError on a failure.

    import zorvek_bitmap
    work = b"my image\n" + zorvek_bitmap.encode_image(bytes([0x00, 0x00, 0xFF, 0xF1]))
    bitmap = zorvek_bitmap.convert(work, 32, 1, packed=True)
    zorvek_bitmap.convert_file("page.work", "page.zbm", 32, 1)

They load libZorvekBitmapReentrant.so.1 (ZorvekBitmapReentrant.dll), or the
file that the environment variable ZORVEK_BITMAP_REENTRANT_LIBRARY names.

For hosts that must reproduce the old calling pattern, Library() loads the
legacy library and declares its five functions with their exact C types;
Library.convert() writes the work file "temp" into the current directory,
converts, and raises ConversionError. Its limits are the legacy interface's:
one conversion at a time in the process (a lock sees to that), and one
process per directory, since every conversion reads and replaces ./temp.

    library = zorvek_bitmap.Library()   # loads libZorvekBitmap.so.1
    library.convert("out.zbm", bytes([0x00, 0x00, 0xFF, 0xF1]), 32, 1,
                    header="my image", packed=True)
"""
import ctypes
import os
import threading

__all__ = ["ConversionError", "DEFAULT_NAME", "DEFAULT_REENTRANT_NAME", "Library", "MEANINGS", "WORK_FILE",
           "convert", "convert_file", "encode_image", "meaning", "write_work_file"]

# The versioned names: a host keeps the ABI it was written for.
DEFAULT_NAME = "ZorvekBitmap.dll" if os.name == "nt" else "libZorvekBitmap.so.1"
DEFAULT_REENTRANT_NAME = "ZorvekBitmapReentrant.dll" if os.name == "nt" else "libZorvekBitmapReentrant.so.1"

# The library always reads this file from the current directory.
WORK_FILE = "temp"

MEANINGS = {
    0: "done",
    -1: "done, but the work file could not be removed",
    -100: "the work file cannot be opened",
    -200: "the bitmap file cannot be opened",
    -101: "writing or closing the bitmap file failed",
    -201: "reading or closing the work file failed",
    -300: "out of memory",
    -400: "the bitmap does not fit in the buffer given",
    -500: "an argument is out of range or missing",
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


# The reentrant library, loaded on first use. Loading twice would be
# harmless; the lock only keeps it to once.
_reentrant = None
_reentrant_loading = threading.Lock()


def _reentrant_library():
    global _reentrant
    with _reentrant_loading:
        if _reentrant is None:
            loader = ctypes.WinDLL if os.name == "nt" else ctypes.CDLL
            dll = loader(os.environ.get("ZORVEK_BITMAP_REENTRANT_LIBRARY") or DEFAULT_REENTRANT_NAME)
            i32, size, path = ctypes.c_int32, ctypes.c_size_t, ctypes.c_char_p
            dll.zorvek_bitmap_convert_file.argtypes = (path, path, i32, i32, i32, i32)
            dll.zorvek_bitmap_convert_file.restype = i32
            dll.zorvek_bitmap_max_output_size.argtypes = (size, i32, i32, i32)
            dll.zorvek_bitmap_max_output_size.restype = size
            dll.zorvek_bitmap_convert_buffer.argtypes = (ctypes.c_void_p, size, i32, i32, i32, ctypes.c_void_p,
                                                         size, ctypes.POINTER(size))
            dll.zorvek_bitmap_convert_buffer.restype = i32
            _reentrant = dll
        return _reentrant


def _check_sizes(first_size, second_size):
    for name, value in (("first_size", first_size), ("second_size", second_size)):
        if not isinstance(value, int) or isinstance(value, bool):
            raise TypeError(f"{name} must be an int, not {type(value).__name__}")
        if not 0 <= value <= 0xFFFF:
            raise ValueError(f"{name} must lie in 0..65535, not {value}")


def _check_flag(name, value):
    if not isinstance(value, (bool, int)):
        raise TypeError(f"{name} must be a bool, not {type(value).__name__}")
    return 1 if value else 0


def _c_path(name, path):
    if not isinstance(path, (str, bytes, os.PathLike)):
        raise TypeError(f"{name} must be a str, bytes or path, not {type(path).__name__}")
    encoded = os.fsencode(path)
    if b"\0" in encoded:
        raise ValueError(f"{name} must not hold a zero byte")
    return encoded


def convert(work, first_size, second_size, packed=False):
    """The bitmap file for the work file's bytes, as bytes.

    work is the whole work file (bytes-like): its first line, then the image
    text. The same bytes as create_bitmap / created_bitmap_packed would write.
    Raises TypeError or ValueError (before anything is converted) on
    arguments of the wrong type or out of range, ConversionError otherwise.
    """
    if not isinstance(work, (bytes, bytearray, memoryview)):
        raise TypeError(f"work must be bytes-like, not {type(work).__name__}")
    _check_sizes(first_size, second_size)
    packed = _check_flag("packed", packed)
    work = bytes(work)
    library = _reentrant_library()
    capacity = library.zorvek_bitmap_max_output_size(len(work), first_size, second_size, packed)
    out = ctypes.create_string_buffer(capacity)
    size = ctypes.c_size_t(0)
    code = library.zorvek_bitmap_convert_buffer(work, len(work), first_size, second_size, packed, out, capacity,
                                                ctypes.byref(size))
    if code < 0:
        raise ConversionError(code, "<buffer>")
    return out.raw[:size.value]


def convert_file(work_path, bitmap_path, first_size, second_size, packed=False, delete_work=False):
    """Converts the work file at work_path into the bitmap file at bitmap_path.

    Touches nothing but these two paths (str, bytes or path-like). With
    delete_work, the work file is removed after a successful conversion.
    Raises TypeError or ValueError (before any file is touched) on arguments
    of the wrong type or out of range, ConversionError on a negative result
    code (-1: the bitmap is complete but the work file was not removed).
    """
    work = _c_path("work_path", work_path)
    bitmap = _c_path("bitmap_path", bitmap_path)
    _check_sizes(first_size, second_size)
    packed = _check_flag("packed", packed)
    delete_work = _check_flag("delete_work", delete_work)
    code = _reentrant_library().zorvek_bitmap_convert_file(work, bitmap, first_size, second_size, packed, delete_work)
    if code < 0:
        raise ConversionError(code, bitmap_path)
