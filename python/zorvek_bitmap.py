# SPDX-License-Identifier: MIT
"""ZorvekBitmap from Python, with the standard library only (Pillow for the
picture bridge, when it is there).

For new code, the reentrant library: any paths, bytes in and out, any number
of threads at once (ctypes lets go of the GIL during each call),
ConversionError on a failure. Bitmap files are written from image bytes and
read back into them, or converted from work-file text:

    import zorvek_bitmap
    bitmap = zorvek_bitmap.write(bytes([0x00, 0x00, 0xFF, 0xF1]), 32, 1, header=b"my image", packed=True)
    zorvek_bitmap.read(bitmap).image          # b"\x00\x00\xff\xf1"
    work = b"my image\n" + zorvek_bitmap.encode_image(bytes([0x00, 0x00, 0xFF, 0xF1]))
    assert zorvek_bitmap.convert(work, 32, 1, packed=True) == bitmap
    zorvek_bitmap.convert_file("page.work", "page.zbm", 32, 1)

An image is (first_size * second_size + 7) // 8 bytes: every pixel, one bit
each, most significant bit first, rows of first_size pixels unpadded, 1 for
black. to_image() and from_image() turn them into Pillow images and back.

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
import dataclasses
import math
import os
import threading

__all__ = ["Bitmap", "ConversionError", "DEFAULT_NAME", "DEFAULT_REENTRANT_NAME", "Library", "MEANINGS", "WORK_FILE",
           "__version__", "convert", "convert_file", "encode_image", "from_image", "meaning", "read", "read_file",
           "to_image", "write", "write_file", "write_work_file"]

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
    -600: "not a bitmap file: no header with the marker and both sizes",
    -601: "the body is damaged: it fits neither form, or not the form asked for",
    -602: "the body reads both as plain and as packed, with different images; ask for one form",
    -603: "reading the bitmap file failed",
}


def meaning(code):
    """The result code in words."""
    return MEANINGS.get(code, "unknown result code")


class ConversionError(Exception):
    """A call of the library returned a negative result code.

    code is the result code, meaning its words, path the bitmap path given
    ("<buffer>" for bytes). For -1 (bitmap_complete) the bitmap file is whole
    and only the work file was left behind. The legacy conversions leave the
    bitmap file empty or incomplete on other codes; the reentrant library's
    file functions leave it as it was.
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


def _load(path, functions):
    """Loads a library and declares its functions: {name: (result, *arguments)}."""
    # WinDLL: the DLL's functions are __stdcall.
    loader = ctypes.WinDLL if os.name == "nt" else ctypes.CDLL
    dll = loader(path)
    for name, (result, *arguments) in functions.items():
        function = getattr(dll, name)
        function.argtypes = arguments
        function.restype = result
    return dll


_i32, _u32, _size, _void_p, _char_p = ctypes.c_int32, ctypes.c_uint32, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_char_p

_LEGACY_FUNCTIONS = {
    "set_size": (None, _i32, _i32),
    "set_del_tmp": (None, _i32),
    "create_bitmap": (_i32, _char_p),
    "created_bitmap_packed": (_i32, _char_p),
    # The loader's entry routine; declared for completeness, never needed.
    "DllMain": (_i32, _void_p, _u32, _void_p),
}


class _Info(ctypes.Structure):
    _fields_ = [("header_size", _size), ("first_size", _i32), ("second_size", _i32), ("form", _i32),
                ("image_size", _size)]


_REENTRANT_FUNCTIONS = {
    "zorvek_bitmap_convert_file": (_i32, _char_p, _char_p, _i32, _i32, _i32, _i32),
    "zorvek_bitmap_max_output_size": (_size, _size, _i32, _i32, _i32),
    "zorvek_bitmap_convert_buffer": (_i32, _void_p, _size, _i32, _i32, _i32, _void_p, _size, ctypes.POINTER(_size)),
    "zorvek_bitmap_read_buffer": (_i32, _void_p, _size, _i32, _void_p, _size, ctypes.POINTER(_Info)),
    "zorvek_bitmap_read_file": (_i32, _char_p, _i32, _void_p, _size, ctypes.POINTER(_Info)),
    "zorvek_bitmap_write_buffer": (_i32, _void_p, _size, _i32, _i32, _i32, _void_p, _size, _void_p, _size,
                                   ctypes.POINTER(_size)),
    "zorvek_bitmap_write_file": (_i32, _char_p, _void_p, _size, _i32, _i32, _i32, _void_p, _size),
    "zorvek_bitmap_version": (_i32,),
}


class Library:
    """The loaded legacy library. path: a file name or path for the platform's
    loader (default DEFAULT_NAME, found the way the loader finds libraries)."""

    def __init__(self, path=None):
        self._dll = _load(path or DEFAULT_NAME, _LEGACY_FUNCTIONS)
        for name in _LEGACY_FUNCTIONS:
            setattr(self, name, getattr(self._dll, name))

    def convert(self, bitmap_path, image, first_size, second_size, *, header="",
                packed=False, delete_work_file=False):
        """Writes "temp" from header and image, then converts it into bitmap_path.

        first_size and second_size (0 to 65535) go into the bitmap header; the
        packed form covers first_size * second_size / 8 image bytes.
        delete_work_file removes "temp" after a successful conversion.
        Raises ConversionError on a negative result code, ValueError (before
        touching any file) on arguments the library would silently change.
        """
        _check_sizes(first_size, second_size)
        path = _c_path("bitmap_path", bitmap_path)
        image = _bytes_like("image", image)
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
            _reentrant = _load(os.environ.get("ZORVEK_BITMAP_REENTRANT_LIBRARY") or DEFAULT_REENTRANT_NAME,
                               _REENTRANT_FUNCTIONS)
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


def _bytes_like(name, value):
    """Any object with a contiguous buffer (bytes, bytearray, memoryview,
    array.array, mmap, ...) as bytes; str is refused, not guessed at."""
    if isinstance(value, bytes):
        return value
    if isinstance(value, str):
        raise TypeError(f"{name} must be a bytes-like object, not str")
    try:
        view = memoryview(value)
    except TypeError:
        raise TypeError(f"{name} must be a bytes-like object, not {type(value).__name__}") from None
    with view:
        return view.tobytes()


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
    work = _bytes_like("work", work)
    _check_sizes(first_size, second_size)
    packed = _check_flag("packed", packed)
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


_FORMS = {"auto": -1, "plain": 0, "packed": 1}


def _form_code(form):
    if form not in _FORMS:
        raise ValueError(f"form must be one of {', '.join(_FORMS)}, not {form!r}")
    return _FORMS[form]


@dataclasses.dataclass(frozen=True)
class Bitmap:
    """A bitmap file read back.

    header: the bytes before the marker (the header line, its LF included
    when it has one); first_size, second_size: as stored; form: "plain" or
    "packed", the form the body was read in ("plain" when both give the same
    image); image: (first_size * second_size + 7) // 8 bytes.
    """
    header: bytes
    first_size: int
    second_size: int
    form: str
    image: bytes


def _read(call, header_of, path):
    """Asks for the size, then reads into a buffer of that size."""
    info = _Info()
    code = call(None, 0, ctypes.byref(info))
    if code == -400:
        image = ctypes.create_string_buffer(info.image_size)
        code = call(image, info.image_size, ctypes.byref(info))
        data = image.raw
    else:
        data = b""
    if code < 0:
        raise ConversionError(code, path)
    return Bitmap(header_of(info.header_size), info.first_size, info.second_size,
                  "packed" if info.form == 1 else "plain", data)


def read(data, form="auto"):
    """The Bitmap that the bitmap file data (bytes-like) holds.

    form: "auto" (the form the body establishes), "plain" or "packed".
    Raises ConversionError: -600 not a bitmap, -601 damaged, -602 both forms
    fit with different images (say which with form).
    """
    data = _bytes_like("data", data)
    code = _form_code(form)
    library = _reentrant_library()
    return _read(lambda image, capacity, info: library.zorvek_bitmap_read_buffer(data, len(data), code, image,
                                                                                 capacity, info),
                 lambda n: data[:n], "<buffer>")


def read_file(path, form="auto"):
    """The Bitmap in the bitmap file at path, read in blocks. Raises as read(),
    and ConversionError -200 when path is no regular file, -603 when reading
    fails."""
    encoded = _c_path("path", path)
    code = _form_code(form)
    library = _reentrant_library()

    def header_of(n):
        with open(encoded, "rb") as f:
            return f.read(n)
    return _read(lambda image, capacity, info: library.zorvek_bitmap_read_file(encoded, code, image, capacity, info),
                 header_of, path)


def _image_arguments(image, first_size, second_size, header, packed):
    image = _bytes_like("image", image)
    _check_sizes(first_size, second_size)
    header = header.encode("utf-8") if isinstance(header, str) else _bytes_like("header", header)
    if b"\n" in header[:-1]:
        raise ValueError("the header line must hold no line feed but at its end")
    expected = (first_size * second_size + 7) // 8
    if len(image) != expected:
        raise ValueError(f"a {first_size} x {second_size} image is {expected} bytes, not {len(image)}")
    return image, header, _check_flag("packed", packed)


def write(image, first_size, second_size, *, header=b"", packed=False):
    """The bitmap file of image, as bytes: header (an LF is added when it has
    none), the marker, the sizes, the body. The same bytes as converting the
    header line and encode_image(image). image must be (first_size *
    second_size + 7) // 8 bytes."""
    image, header, packed = _image_arguments(image, first_size, second_size, header, packed)
    library = _reentrant_library()
    # The same bitmap as the work file of the header line and the image's
    # text, so that work file's bound holds: one pass, no size query.
    work_size = len(header) + (0 if header.endswith(b"\n") else 1) + 2 * len(image)
    capacity = library.zorvek_bitmap_max_output_size(work_size, first_size, second_size, packed)
    out = ctypes.create_string_buffer(capacity)
    size = ctypes.c_size_t(0)
    code = library.zorvek_bitmap_write_buffer(header, len(header), first_size, second_size, packed, image, len(image),
                                              out, capacity, ctypes.byref(size))
    if code < 0:
        raise ConversionError(code, "<buffer>")
    return out.raw[:size.value]


def write_file(path, image, first_size, second_size, *, header=b"", packed=False):
    """Writes the bitmap file of image (as write()) to path, replacing it only
    when whole: on ConversionError the file at path is as it was."""
    encoded = _c_path("path", path)
    image, header, packed = _image_arguments(image, first_size, second_size, header, packed)
    code = _reentrant_library().zorvek_bitmap_write_file(encoded, header, len(header), first_size, second_size,
                                                         packed, image, len(image))
    if code < 0:
        raise ConversionError(code, path)


def _pillow():
    try:
        from PIL import Image
    except ImportError:
        raise ImportError("zorvek_bitmap's picture bridge needs Pillow (Debian: python3-pil; pip: pillow)") from None
    return Image


def _rows_per_strip(width):
    """Rows that together fill whole bytes: each such strip starts on a byte."""
    return 8 // math.gcd(width, 8)


def to_image(bitmap):
    """A Pillow image of mode "1" from a Bitmap: first_size wide, second_size
    high, the rows read across the bytes without padding, 1 bits black."""
    Image = _pillow()
    width, height = bitmap.first_size, bitmap.second_size
    picture = Image.new("1", (width, height), 1)
    if width == 0 or height == 0:
        return picture
    rows = _rows_per_strip(width)
    for top in range(0, height, rows):
        count = min(rows, height - top)
        start = top * width // 8
        # "1;I": 1 bits are black, as here; a strip of whole rows side by side.
        strip = Image.frombytes("1", (width * count, 1), bitmap.image[start:start + (width * count + 7) // 8],
                                "raw", "1;I")
        for row in range(count):
            picture.paste(strip.crop((row * width, 0, (row + 1) * width, 1)), (0, top + row))
    return picture


def from_image(image, *, header=b"", packed=False, dither=True):
    """The bitmap file of a Pillow image, as bytes: turned into one bit by
    Pillow (Floyd-Steinberg dithering, or a plain threshold without dither),
    then written as write() does."""
    Image = _pillow()
    dithering = getattr(Image, "Dither", Image)
    one_bit = image.convert("1", dither=dithering.FLOYDSTEINBERG if dither else dithering.NONE)
    width, height = one_bit.size
    rows = _rows_per_strip(width) if width > 0 else 1
    parts = []
    for top in range(0, height, rows):
        count = min(rows, height - top)
        strip = Image.new("1", (width * count, 1))
        for row in range(count):
            strip.paste(one_bit.crop((0, top + row, width, top + row + 1)), (row * width, 0))
        parts.append(strip.tobytes("raw", "1;I") if width > 0 else b"")
    return write(b"".join(parts), width, height, header=header, packed=packed)


def __getattr__(name):
    # __version__ is the loaded library's, asked for when first wanted, so
    # that importing the module loads nothing.
    if name == "__version__":
        number = _reentrant_library().zorvek_bitmap_version()
        return f"{number // 10000}.{number // 100 % 100}.{number % 100}"
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
