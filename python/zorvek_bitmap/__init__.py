# SPDX-License-Identifier: MIT
"""ZorvekBitmap from Python, with the standard library only (Pillow for the
picture bridge, when it is there).

For new code, the reentrant library: any paths, bytes in and out, any number
of threads at once (ctypes lets go of the GIL during each call). Bitmap files
are written from image bytes and read back into them, or converted from
work-file text:

    import zorvek_bitmap
    bitmap = zorvek_bitmap.write(bytes([0x00, 0x00, 0xFF, 0xF1]), 32, 1, header=b"my image", form="auto")
    zorvek_bitmap.read(bitmap).image          # b"\\x00\\x00\\xff\\xf1"
    work = b"my image\\n" + zorvek_bitmap.encode_image(bytes([0x00, 0x00, 0xFF, 0xF1]))
    assert zorvek_bitmap.convert(work, 32, 1) == bitmap
    zorvek_bitmap.convert_file("page.work", "page.zbm", 32, 1)

An image is (first_size * second_size + 7) // 8 bytes: every pixel, one bit
each, most significant bit first, rows of first_size pixels unpadded, 1 for
black. to_image() and from_image() turn them into Pillow images and back;
with Pillow installed, importing this module also lets Image.open() and
Image.save() handle .zbm files (format "ZBM").

Pictures in memory are drawn by the library (1.3 on) as zorvek-bitmap
encode draws a picture file, its options as keywords: encode() gives the
bitmap file of any buffer or NumPy array, draw() the image alone, and
from_image() and Pillow's save that of a Pillow image:

    data = zorvek_bitmap.encode(array, dither="atkinson", width=384)
    picture.save("receipt.zbm", width=384)

Errors: ConversionError carries the library's result code (.code) and its
words (.meaning). A failed read or write of a file is also an OSError, a file
that is no bitmap or is damaged also a ValueError, -300 a MemoryError.
Arguments of the wrong type raise TypeError, out of range ValueError, both
before any file is touched.

The reentrant library is the file that the environment variable
ZORVEK_BITMAP_REENTRANT_LIBRARY names, else the one installed with this
package (pip bundles it), else the system's libZorvekBitmapReentrant.so.1
(ZorvekBitmapReentrant.dll).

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
import difflib
import math
import mmap
import operator
import os
import stat
import threading
import warnings
from typing import TYPE_CHECKING, Any, Callable, Dict, List, Mapping, Optional, Tuple, Type, Union

if TYPE_CHECKING:
    from PIL import Image as _PILImage

__all__ = ["Bitmap", "ConversionError", "DEFAULT_NAME", "DEFAULT_REENTRANT_NAME", "Drawing", "DrawingOption",
           "IMAGE_MODES", "LAYOUTS", "Library", "MEANINGS", "WORK_FILE", "__version__", "convert", "convert_file",
           "draw", "drawing_options", "encode", "encode_image", "from_image", "meaning", "read", "read_file",
           "to_image", "write", "write_file", "write_work_file"]

# What the module takes for bytes and for paths; str is never taken for bytes.
BytesLike = Union[bytes, bytearray, memoryview, Any]
StrOrBytesPath = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

# The versioned names: a host keeps the ABI it was written for.
DEFAULT_NAME = "ZorvekBitmap.dll" if os.name == "nt" else "libZorvekBitmap.so.1"
DEFAULT_REENTRANT_NAME = "ZorvekBitmapReentrant.dll" if os.name == "nt" else "libZorvekBitmapReentrant.so.1"

# The library always reads this file from the current directory.
WORK_FILE = "temp"

# The words of each code, for libraries older than zorvek_bitmap_result_text
# (1.2); a test holds them to the library's own.
MEANINGS: Dict[int, str] = {
    0: "done",
    -1: "done, but the work file could not be removed",
    -100: "the work file cannot be opened",
    -200: "the bitmap file cannot be opened",
    -101: "writing or closing the bitmap file failed",
    -201: "reading or closing the work file failed",
    -300: "out of memory",
    -400: "the output does not fit in the buffer given",
    -500: "an argument is out of range or missing",
    -600: "not a bitmap file: no header with the marker and both sizes",
    -601: "the body is damaged: it fits neither form, or not the form asked for",
    -602: "the body reads both as plain and as packed, with different images; ask for one form",
    -603: "reading the bitmap file failed",
}


def meaning(code: int) -> str:
    """The result code in words: the library's (zorvek_bitmap_result_text)
    when the reentrant library can be loaded and has them, else the module's
    own table."""
    library = _reentrant_or_none()
    text = getattr(library, "zorvek_bitmap_result_text", None) if library is not None else None
    if text is not None:
        return bytes(text(code)).decode("utf-8", "replace")
    return MEANINGS.get(code, "unknown result code")


# The codes of a failure of the work file rather than of the bitmap file.
_WORK_FILE_CODES = frozenset({-1, -100, -201})


class ConversionError(Exception):
    """A call of the library returned a negative result code.

    code is the result code, meaning its words, problem what a drawing call
    refused, in the library's words (drawn.problem: "width: 0 is out of
    range: 1 to 65535"; else ""), path the file it concerns:
    the work path given for the work file's failures (-1, -100, -201), the
    bitmap path otherwise ("<buffer>" for bytes). For -1 (bitmap_complete) the bitmap file is whole
    and only the work file was left behind. The legacy conversions leave the
    bitmap file empty or incomplete on other codes; the reentrant library's
    file functions leave it as it was.

    ConversionError(code, path) is also an OSError for the codes of failed
    I/O (-1, -100, -101, -200, -201, -603), a ValueError for -400, -500 and
    the damaged or foreign files of -600 to -602, and a MemoryError for -300,
    so that the handlers a Python program already has catch it.
    """

    code: int
    meaning: str
    path: Any
    problem: str

    def __new__(cls, code: int, path: Any = "<buffer>", problem: str = "") -> "ConversionError":
        kind = _ERROR_KINDS.get(code) if cls is ConversionError else None
        if kind is not None:
            return kind.__new__(kind, code, path, problem)
        return super().__new__(cls)

    def __init__(self, code: int, path: Any = "<buffer>", problem: str = "") -> None:
        self.code = code
        self.meaning = meaning(code)
        self.path = path
        self.problem = problem
        name = os.fsdecode(path) if isinstance(path, (str, bytes, os.PathLike)) else str(path)
        message = f"{name}: {code} ({self.meaning})" + (f": {problem}" if problem else "")
        super().__init__(message)
        # OSError's constructor takes its args from __new__, which gets none.
        self.args = (message,)

    def __str__(self) -> str:
        return str(self.args[0])

    def __reduce__(self) -> Tuple[Any, Tuple[int, Any, str]]:
        # Pickled (as a process pool sends it back) by code, path and the
        # library's words, not by the message that args holds.
        return ConversionError, (self.code, self.path, self.problem)

    @property
    def bitmap_complete(self) -> bool:
        return self.code == -1


class _ConversionOSError(ConversionError, OSError):
    def __init__(self, code: int, path: Any = "<buffer>", problem: str = "") -> None:
        super().__init__(code, path, problem)
        self.strerror = self.meaning
        self.filename = None if path == "<buffer>" else path


class _ConversionValueError(ConversionError, ValueError):
    pass


# MemoryError first: its constructor refuses a class that puts another before it.
class _ConversionMemoryError(MemoryError, ConversionError):
    def __init__(self, code: int, path: Any = "<buffer>", problem: str = "") -> None:
        ConversionError.__init__(self, code, path, problem)

    def __str__(self) -> str:
        return ConversionError.__str__(self)


_ERROR_KINDS: Dict[int, Type[ConversionError]] = {
    **dict.fromkeys((-1, -100, -101, -200, -201, -603), _ConversionOSError),
    **dict.fromkeys((-400, -500, -600, -601, -602), _ConversionValueError),
    -300: _ConversionMemoryError,
}


# Each byte with its two nibbles swapped: hex() of the swapped byte spells the
# original low nibble first, as the work file wants it.
_SWAPPED_NIBBLES = bytes(((b & 0x0F) << 4) | (b >> 4) for b in range(256))


def encode_image(image: BytesLike) -> bytes:
    """Image bytes as work-file text: two digits per byte, low nibble first (0xF1 is b"1F")."""
    return _bytes_like("image", image).translate(_SWAPPED_NIBBLES).hex().upper().encode("ascii")


def _header_bytes(header: Union[str, BytesLike]) -> bytes:
    return header.encode("utf-8") if isinstance(header, str) else _bytes_like("header", header)


def write_work_file(header: Union[str, BytesLike], image: BytesLike) -> None:
    """Writes the work file "temp" into the current directory.

    header is the first line (str or bytes-like, without its line feed);
    image the raw image bytes, which are written as hexadecimal text.
    """
    line = _header_bytes(header)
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

_Signature = Tuple[Any, ...]


def _load(path: str, functions: Dict[str, _Signature], optional: Dict[str, _Signature]) -> Any:
    """Loads a library and declares its functions: {name: (result, *arguments)};
    an optional one the library lacks is left out."""
    # WinDLL: the DLL's functions are __stdcall.
    loader: Any = getattr(ctypes, "WinDLL") if os.name == "nt" else ctypes.CDLL
    dll = loader(path)
    for name, (result, *arguments) in {**functions, **optional}.items():
        try:
            function = getattr(dll, name)
        except AttributeError:
            if name in optional:
                continue
            raise
        function.argtypes = arguments
        function.restype = result
    return dll


_i32, _u32, _size, _void_p, _char_p = ctypes.c_int32, ctypes.c_uint32, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_char_p

_LEGACY_FUNCTIONS: Dict[str, _Signature] = {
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


_REENTRANT_FUNCTIONS: Dict[str, _Signature] = {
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


class _Drawn(ctypes.Structure):
    _fields_ = [("first_size", _i32), ("second_size", _i32), ("image_size", _size), ("form", _i32),
                ("problem", ctypes.c_char * 160)]


_ptrdiff = ctypes.c_ssize_t
# zorvek_bitmap_result_text since 1.2 (older libraries lack it, and the
# module's table speaks for them); the drawing since 1.3.
_REENTRANT_OPTIONAL: Dict[str, _Signature] = {
    "zorvek_bitmap_result_text": (_char_p, _i32),
    "zorvek_bitmap_draw": (_i32, _void_p, _i32, _i32, _i32, _ptrdiff, _char_p, _void_p, _size, ctypes.POINTER(_Drawn)),
    "zorvek_bitmap_encode_buffer": (_i32, _void_p, _size, _void_p, _i32, _i32, _i32, _ptrdiff, _char_p, _void_p, _size,
                                    ctypes.POINTER(_size), ctypes.POINTER(_Drawn)),
    "zorvek_bitmap_encode_file": (_i32, _char_p, _void_p, _size, _void_p, _i32, _i32, _i32, _ptrdiff, _char_p,
                                  ctypes.POINTER(_Drawn)),
    "zorvek_bitmap_drawing_options": (_char_p,),
}


def _path_bytes(name: str, path: StrOrBytesPath, utf8: bool) -> bytes:
    """A path as the C functions take it. On Windows a str path is UTF-8 for
    a library that takes UTF-8 (the reentrant one from 1.2) and the ANSI code
    page otherwise (a name that has no spelling there is a ValueError); bytes
    go as they are everywhere."""
    if not isinstance(path, (str, bytes, os.PathLike)):
        raise TypeError(f"{name} must be a str, bytes or path, not {type(path).__name__}")
    value = os.fspath(path)
    if isinstance(value, bytes):
        encoded = value
    elif os.name == "nt":
        encoded = value.encode("utf-8" if utf8 else "mbcs")
    else:
        encoded = os.fsencode(value)
    if b"\0" in encoded:
        raise ValueError(f"{name} must not hold a zero byte")
    return encoded


class Library:
    """The loaded legacy library. path: a file name or path for the platform's
    loader (default DEFAULT_NAME, found the way the loader finds libraries)."""

    set_size: Any
    set_del_tmp: Any
    create_bitmap: Any
    created_bitmap_packed: Any
    DllMain: Any

    def __init__(self, path: Optional[str] = None) -> None:
        self._dll = _load(path or DEFAULT_NAME, _LEGACY_FUNCTIONS, {})
        for name in _LEGACY_FUNCTIONS:
            setattr(self, name, getattr(self._dll, name))

    def convert(self, bitmap_path: StrOrBytesPath, image: BytesLike, first_size: int, second_size: int, *,
                header: Union[str, BytesLike] = "", packed: bool = False, delete_work: Optional[bool] = None,
                **deprecated: Any) -> None:
        """Writes "temp" from header and image, then converts it into bitmap_path.

        first_size and second_size (0 to 65535) go into the bitmap header; the
        packed form covers first_size * second_size / 8 image bytes.
        delete_work removes "temp" after a successful conversion (the old
        spelling delete_work_file still works, with a DeprecationWarning).
        Raises ConversionError on a negative result code, TypeError or
        ValueError (before touching any file) on arguments the library would
        silently change.
        """
        delete_work = _deprecated_delete_work(delete_work, deprecated)
        _check_sizes(first_size, second_size)
        # The legacy library takes the ANSI code page on Windows, whatever its version.
        path = _path_bytes("bitmap_path", bitmap_path, utf8=False)
        image = _bytes_like("image", image)
        line = _header_bytes(header)
        flags = _check_flag("packed", packed), _check_flag("delete_work", delete_work)
        convert = self.created_bitmap_packed if flags[0] else self.create_bitmap
        with _one_at_a_time:
            write_work_file(line, image)
            self.set_size(first_size, second_size)
            self.set_del_tmp(flags[1])
            code = convert(path)
        if code < 0:
            raise ConversionError(code, bitmap_path)


def _deprecated_delete_work(delete_work: Optional[bool], deprecated: Dict[str, Any]) -> Any:
    if "delete_work_file" in deprecated:
        if delete_work is not None:
            raise TypeError("give delete_work or delete_work_file, not both")
        warnings.warn("delete_work_file is deprecated: say delete_work", DeprecationWarning, stacklevel=3)
        delete_work = deprecated.pop("delete_work_file")
    if deprecated:
        raise TypeError(f"convert() got an unexpected keyword argument {next(iter(deprecated))!r}")
    return False if delete_work is None else delete_work


# The reentrant library, loaded on first use. Loading twice would be
# harmless; the lock only keeps it to once.
_reentrant: Any = None
_reentrant_loading = threading.Lock()


def _reentrant_path() -> str:
    """The environment's choice, else the library bundled beside this file
    (a wheel carries one), else the system's by its versioned name."""
    chosen = os.environ.get("ZORVEK_BITMAP_REENTRANT_LIBRARY")
    if chosen:
        return chosen
    bundled = os.path.join(os.path.dirname(os.path.abspath(__file__)), DEFAULT_REENTRANT_NAME)
    return bundled if os.path.isfile(bundled) else DEFAULT_REENTRANT_NAME


def _reentrant_library() -> Any:
    global _reentrant
    with _reentrant_loading:
        if _reentrant is None:
            _reentrant = _load(_reentrant_path(), _REENTRANT_FUNCTIONS, _REENTRANT_OPTIONAL)
        return _reentrant


def _reentrant_or_none() -> Any:
    try:
        return _reentrant_library()
    except (OSError, AttributeError):
        return None


def _reentrant_path_bytes(name: str, path: StrOrBytesPath) -> bytes:
    # Only Windows asks the version: elsewhere a path is its bytes.
    utf8 = os.name != "nt" or _reentrant_library().zorvek_bitmap_version() >= 10200
    return _path_bytes(name, path, utf8)


def _check_sizes(first_size: int, second_size: int) -> None:
    for name, value in (("first_size", first_size), ("second_size", second_size)):
        if not isinstance(value, int) or isinstance(value, bool):
            raise TypeError(f"{name} must be an int, not {type(value).__name__}")
        if not 0 <= value <= 0xFFFF:
            raise ValueError(f"{name} must lie in 0..65535, not {value}")


def _check_flag(name: str, value: object) -> int:
    if not isinstance(value, (bool, int)):
        raise TypeError(f"{name} must be a bool, not {type(value).__name__}")
    return 1 if value else 0


def _bytes_like(name: str, value: object) -> bytes:
    """Any object with a contiguous buffer (bytes, bytearray, memoryview,
    array.array, mmap, ...) as bytes; str and int are refused, not guessed at."""
    if isinstance(value, bytes):
        return value
    with _view(name, value) as view:
        return view.tobytes()


def _view(name: str, value: object) -> memoryview:
    if isinstance(value, str):
        raise TypeError(f"{name} must be a bytes-like object, not str")
    try:
        return memoryview(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{name} must be a bytes-like object, not {type(value).__name__}") from None


def _pointer(name: str, value: object) -> Tuple[Any, int]:
    """The bytes-like value as a pointer for ctypes and its size, without a
    copy where the buffer allows one (bytes, and writable contiguous buffers);
    read-only views and scattered buffers are copied."""
    if isinstance(value, bytes):
        return value, len(value)
    view = _view(name, value)
    if view.readonly or not view.c_contiguous:
        with view:
            copy = view.tobytes()
        return copy, len(copy)
    flat = view.cast("B")
    return (ctypes.c_char * flat.nbytes).from_buffer(flat), flat.nbytes


# The results (a bitmap file, an image) are filled by the library in place:
# a fresh bytes object of the exact size, filled before anyone else sees it,
# as C extensions make theirs, so that a result is never copied once more.
# Where the interpreter has no C API to ask (not CPython), a bytearray that
# is copied at the end.
_new_bytes: Any
try:
    _new_bytes = ctypes.pythonapi.PyBytes_FromStringAndSize
    _new_bytes.argtypes, _new_bytes.restype = (ctypes.c_void_p, ctypes.c_ssize_t), ctypes.py_object
    _bytes_address = ctypes.pythonapi.PyBytes_AsString
    _bytes_address.argtypes, _bytes_address.restype = (ctypes.py_object,), ctypes.c_void_p
except (AttributeError, OSError):
    _new_bytes = None


class _Result:
    """n bytes for the library to fill: .address for the call, .value() after it."""

    def __init__(self, n: int) -> None:
        if n == 0:
            self._object: Union[bytes, bytearray] = b""
            self.address: Any = None
        elif _new_bytes is not None:
            self._object = _new_bytes(None, n)
            self.address = _bytes_address(self._object)
        else:
            self._object = bytearray(n)
            self.address = (ctypes.c_char * n).from_buffer(self._object)

    def value(self) -> bytes:
        self.address = None
        return self._object if isinstance(self._object, bytes) else bytes(self._object)


def convert(work: BytesLike, first_size: int, second_size: int, packed: bool = False) -> bytes:
    """The bitmap file for the work file's bytes, as bytes.

    work is the whole work file (bytes-like): its first line, then the image
    text. The same bytes as create_bitmap / created_bitmap_packed would write.
    Raises TypeError or ValueError (before anything is converted) on
    arguments of the wrong type or out of range, ConversionError otherwise.
    """
    data, work_size = _pointer("work", work)
    _check_sizes(first_size, second_size)
    packed_flag = _check_flag("packed", packed)
    library = _reentrant_library()
    size = ctypes.c_size_t(0)
    # The size first (no output), then the bytes into a result of that size.
    code = library.zorvek_bitmap_convert_buffer(data, work_size, first_size, second_size, packed_flag, None, 0,
                                                ctypes.byref(size))
    if code == -400:
        out = _Result(size.value)
        code = library.zorvek_bitmap_convert_buffer(data, work_size, first_size, second_size, packed_flag,
                                                    out.address, size.value, ctypes.byref(size))
        if code == 0:
            return out.value()
    raise ConversionError(code, "<buffer>")


def convert_file(work_path: StrOrBytesPath, bitmap_path: StrOrBytesPath, first_size: int, second_size: int,
                 packed: bool = False, delete_work: bool = False) -> None:
    """Converts the work file at work_path into the bitmap file at bitmap_path.

    Touches nothing but these two paths (str, bytes or path-like). With
    delete_work, the work file is removed after a successful conversion.
    Raises TypeError or ValueError (before any file is touched) on arguments
    of the wrong type or out of range, ConversionError on a negative result
    code (-1: the bitmap is complete but the work file was not removed).
    """
    _path_bytes("work_path", work_path, True)
    _path_bytes("bitmap_path", bitmap_path, True)
    _check_sizes(first_size, second_size)
    packed_flag = _check_flag("packed", packed)
    delete_flag = _check_flag("delete_work", delete_work)
    work = _reentrant_path_bytes("work_path", work_path)
    bitmap = _reentrant_path_bytes("bitmap_path", bitmap_path)
    code = _reentrant_library().zorvek_bitmap_convert_file(work, bitmap, first_size, second_size, packed_flag,
                                                           delete_flag)
    if code < 0:
        # The work file's failures name it; the others, the bitmap file.
        raise ConversionError(code, work_path if code in _WORK_FILE_CODES else bitmap_path)


_FORMS = {"auto": -1, "plain": 0, "packed": 1}


def _form_code(form: object) -> int:
    if not isinstance(form, str):
        raise TypeError(f"form must be a str, not {type(form).__name__}")
    if form not in _FORMS:
        raise ValueError(f"form must be one of {', '.join(_FORMS)}, not {form!r}")
    return _FORMS[form]


def _writing_form(form: Optional[str], packed: Optional[bool], default: str) -> str:
    """form, or the old flag packed (an alias), or the default; not both."""
    if form is not None and packed is not None:
        raise TypeError("give form or packed, not both")
    if packed is not None:
        return "packed" if _check_flag("packed", packed) else "plain"
    chosen = default if form is None else form
    _form_code(chosen)
    return chosen


class _Sized:
    """width, height and size, by the bitmap file's names for them."""
    first_size: int
    second_size: int

    @property
    def width(self) -> int:
        return self.first_size

    @property
    def height(self) -> int:
        return self.second_size

    @property
    def size(self) -> Tuple[int, int]:
        return (self.first_size, self.second_size)


@dataclasses.dataclass(frozen=True)
class Bitmap(_Sized):
    """A bitmap file read back.

    header: the bytes before the marker (the header line, its LF included
    when it has one); first_size, second_size: as stored; form: "plain" or
    "packed", the form the body was read in ("plain" when both give the same
    image); image: (first_size * second_size + 7) // 8 bytes. width, height
    and size name the sizes as Pillow does: first_size pixels across,
    second_size rows.
    """
    header: bytes
    first_size: int
    second_size: int
    form: str
    image: bytes



_ReadCall = Callable[[Any, int, Any], int]


def _read(call: _ReadCall, header_of: Callable[[int], bytes], path: Any) -> Bitmap:
    """Asks for the size, then reads into a result of that size."""
    info = _Info()
    code = call(None, 0, ctypes.byref(info))
    data = b""
    if code == -400:
        image = _Result(info.image_size)
        code = call(image.address, info.image_size, ctypes.byref(info))
        data = image.value()
    if code < 0:
        raise ConversionError(code, path)
    return Bitmap(header_of(info.header_size), info.first_size, info.second_size,
                  "packed" if info.form == 1 else "plain", data)


def _read_pointer(data: Any, size: int, form: str, path: Any) -> Bitmap:
    code = _form_code(form)
    library = _reentrant_library()

    def call(image: Any, capacity: int, info: Any) -> int:
        return int(library.zorvek_bitmap_read_buffer(data, size, code, image, capacity, info))

    return _read(call, lambda n: ctypes.string_at(data, n) if n else b"", path)


def _declared_size(data: bytes) -> Optional[Tuple[int, int]]:
    """The sizes that the header of a bitmap file declares, the body unread;
    None without a header."""
    info = _Info()
    code = _reentrant_library().zorvek_bitmap_read_buffer(data, len(data), -1, None, 0, ctypes.byref(info))
    return (int(info.first_size), int(info.second_size)) if code in (0, -400) else None


def read(data: BytesLike, form: str = "auto") -> Bitmap:
    """The Bitmap that the bitmap file data (bytes-like) holds.

    form: "auto" (the form the body establishes), "plain" or "packed".
    Raises ConversionError (a ValueError): -600 not a bitmap, -601 damaged,
    -602 both forms fit with different images (say which with form).
    """
    pointer, size = _pointer("data", data)
    return _read_pointer(pointer, size, form, "<buffer>")


def read_file(path: StrOrBytesPath, form: str = "auto") -> Bitmap:
    """The Bitmap in the bitmap file at path.

    The file is opened once, with Python's open (so a missing file raises
    FileNotFoundError, a directory IsADirectoryError, a file without the
    right to read it PermissionError), and header and image both come from
    that one open file, mapped into memory where the platform allows: a file
    replaced meanwhile gives the old version or the new one, never a mix.
    (As with any mapped file, one cut short in place by another program
    while it is read can stop the process; writers that replace files, as
    this library's do, cannot.) Raises as read(), and ConversionError (an
    OSError) -200 when path is no regular file, -603 when reading fails.
    """
    _path_bytes("path", path, True)
    _form_code(form)
    with open(path, "rb") as f:
        info = os.fstat(f.fileno())
        if not stat.S_ISREG(info.st_mode):
            raise ConversionError(-200, path)
        try:
            mapped: Optional[mmap.mmap] = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_COPY) if info.st_size else None
        except (OSError, ValueError):
            mapped = None
        if mapped is None:
            try:
                contents = f.read()
            except OSError:
                raise ConversionError(-603, path) from None
            return _read_pointer(contents, len(contents), form, path)
        with mapped:
            # A private mapping: writable for ctypes, never written. The
            # mapping closes only once nothing points into it, a traceback
            # neither: a failure is raised afresh after it.
            pointer = (ctypes.c_char * len(mapped)).from_buffer(mapped)
            try:
                outcome: Union[Bitmap, int] = _read_pointer(pointer, len(mapped), form, path)
            except ConversionError as error:
                outcome = error.code
            finally:
                del pointer
        if isinstance(outcome, int):
            raise ConversionError(outcome, path)
        return outcome


def _image_arguments(image: BytesLike, first_size: int, second_size: int,
                     header: Union[str, BytesLike]) -> Tuple[Any, int, bytes]:
    pointer, size = _pointer("image", image)
    _check_sizes(first_size, second_size)
    line = _header_bytes(header)
    if b"\n" in line[:-1]:
        raise ValueError("the header line must hold no line feed but at its end")
    expected = (first_size * second_size + 7) // 8
    if size != expected:
        raise ValueError(f"a {first_size} x {second_size} image is {expected} bytes, not {size}")
    return pointer, size, line


def _write_size(library: Any, line: bytes, first_size: int, second_size: int, packed: int, image: Any,
                image_size: int) -> int:
    """The exact size of the bitmap file, from the library's size query."""
    size = ctypes.c_size_t(0)
    code = library.zorvek_bitmap_write_buffer(line, len(line), first_size, second_size, packed, image, image_size,
                                              None, 0, ctypes.byref(size))
    if code != -400:
        raise ConversionError(code, "<buffer>")
    return size.value


def _write_into(library: Any, line: bytes, first_size: int, second_size: int, packed: int, image: Any,
                image_size: int, size: int) -> bytes:
    out = _Result(size)
    written = ctypes.c_size_t(0)
    code = library.zorvek_bitmap_write_buffer(line, len(line), first_size, second_size, packed, image, image_size,
                                              out.address, size, ctypes.byref(written))
    if code < 0:
        raise ConversionError(code, "<buffer>")
    return out.value()


def _draws_auto(library: Any, first_size: int, second_size: int) -> bool:
    """Whether the library chooses the automatic form itself (1.3 on): the
    image as BITS pixels, drawn as they are. Its rule is _auto()'s but for a
    black pixel in the last partial byte, which the packed form would drop:
    it writes plain there. Pixels start at one a side."""
    return hasattr(library, "zorvek_bitmap_encode_buffer") and first_size > 0 and second_size > 0


def _auto(library: Any, line: bytes, first_size: int, second_size: int, image: Any,
          image_size: int) -> Tuple[str, Optional[bytes], bool, int]:
    """The rule of libraries before 1.3, and of images of no pixels: the
    form that "auto" writes, the plain file when it is plain, whether
    that file would also read as packed (and so needs the byte past its
    image), and the file's size: packed where its body is shorter than the
    image's count (then it cannot read as plain), else plain."""
    packed_size = _write_size(library, line, first_size, second_size, 1, image, image_size)
    head = len(line) + (0 if line.endswith(b"\n") else 1) + 5
    if packed_size - head < first_size * second_size // 8:
        return "packed", None, False, packed_size
    plain = _write_into(library, line, first_size, second_size, 0, image, image_size, head + image_size)
    # The reading decides, as any reader will: -602 is the file that needs the byte.
    check = ctypes.create_string_buffer(image_size or 1)
    info = _Info()
    code = library.zorvek_bitmap_read_buffer(plain, len(plain), -1, check, image_size, ctypes.byref(info))
    del check
    return "plain", plain, code == -602, len(plain)


# The byte after the image that an ambiguous plain file gets: plain reading
# skips bytes past the image, and the packed reading, which must end with
# the body, then no longer fits.
_TIE_BREAKER = b"\x00"


def write(image: BytesLike, first_size: int, second_size: int, *, header: Union[str, BytesLike] = b"",
          form: Optional[str] = None, packed: Optional[bool] = None) -> bytes:
    """The bitmap file of image, as bytes: header (an LF is added when it has
    none), the marker, the sizes, the body. image must be (first_size *
    second_size + 7) // 8 bytes.

    form "plain" (the default) or "packed": the same bytes as converting the
    header line and encode_image(image). "auto": the packed form where its
    body is shorter than the image's count (and, from the 1.3 library on, no
    black pixel lies in a last partial byte, which packed drops); otherwise
    plain, with one byte past the image where the plain file would also read
    as packed: a file that read() gives back under form="auto", every pixel
    kept. packed=True / False is the old spelling of form="packed" / "plain".
    """
    chosen = _writing_form(form, packed, "plain")
    pointer, image_size, line = _image_arguments(image, first_size, second_size, header)
    library = _reentrant_library()
    if chosen == "auto" and _draws_auto(library, first_size, second_size):
        source = _Pixels(pointer, _BITS, first_size, second_size, 0)
        return _encode_pixels(library, line, source, _library_auto_options(image_size))
    if chosen == "auto":
        chosen, plain, ambiguous, size = _auto(library, line, first_size, second_size, pointer, image_size)
        if plain is not None:
            return plain + _TIE_BREAKER if ambiguous else plain
    elif chosen == "packed":
        size = _write_size(library, line, first_size, second_size, 1, pointer, image_size)
    else:
        size = len(line) + (0 if line.endswith(b"\n") else 1) + 5 + image_size
    return _write_into(library, line, first_size, second_size, _FORMS[chosen], pointer, image_size, size)


def write_file(path: StrOrBytesPath, image: BytesLike, first_size: int, second_size: int, *,
               header: Union[str, BytesLike] = b"", form: Optional[str] = None,
               packed: Optional[bool] = None) -> None:
    """Writes the bitmap file of image (as write(), form "plain" by default)
    to path, replacing it only when whole: on ConversionError the file at
    path is as it was."""
    chosen = _writing_form(form, packed, "plain")
    _path_bytes("path", path, True)
    pointer, image_size, line = _image_arguments(image, first_size, second_size, header)
    library = _reentrant_library()
    encoded = _reentrant_path_bytes("path", path)
    if chosen == "auto" and _draws_auto(library, first_size, second_size):
        drawn = _Drawn()
        code = library.zorvek_bitmap_encode_file(encoded, line, len(line), pointer, _BITS, first_size, second_size, 0,
                                                 _library_auto_options(image_size), ctypes.byref(drawn))
        if code < 0:
            raise _drawing_error(code, drawn, path)
        return
    if chosen == "auto":
        chosen, plain, ambiguous, _ = _auto(library, line, first_size, second_size, pointer, image_size)
        del plain
        if ambiguous:
            _write_tie_broken(encoded, path, line, first_size, second_size, pointer, image_size)
            return
    code = library.zorvek_bitmap_write_file(encoded, line, len(line), first_size, second_size, _FORMS[chosen],
                                            pointer, image_size)
    if code < 0:
        raise ConversionError(code, path)


def _write_tie_broken(encoded: bytes, path: StrOrBytesPath, line: bytes, first_size: int, second_size: int,
                      image: Any, image_size: int) -> None:
    """Before 1.3: the plain file with its byte past the image, through the
    library's replacing writer: a work file whose text holds one pair more
    than the image, converted plain, which keeps every pair."""
    import tempfile
    with tempfile.TemporaryDirectory(prefix="zorvek-bitmap-") as scratch:
        work = os.path.join(scratch, "work")
        with open(work, "wb") as out:
            out.write(line if line.endswith(b"\n") else line + b"\n")
            out.write(encode_image(ctypes.string_at(image, image_size) if image_size else b""))
            out.write(encode_image(_TIE_BREAKER))
        code = _reentrant_library().zorvek_bitmap_convert_file(os.fsencode(work), encoded, first_size, second_size,
                                                               0, 0)
    if code < 0:
        raise ConversionError(code, path)


# ---- Pixels in memory: the library's drawing (since 1.3) ----

# The C layouts (ZORVEK_BITMAP_PIXELS_*), by name.
LAYOUTS: Dict[str, int] = {"GREY": 0, "GREY_ALPHA": 1, "RGB": 2, "RGBA": 3, "RGBX": 4, "BGR": 5, "BGRA": 6,
                           "BGRX": 7, "BITS": 8}
_GREY, _GREY_ALPHA, _RGB, _RGBA, _RGBX, _BITS = 0, 1, 2, 3, 4, 8
_PIXEL_BYTES = {0: 1, 1: 2, 2: 3, 3: 4, 4: 4, 5: 3, 6: 4, 7: 4}
# An array's last axis, by its length: grey, grey and alpha, RGB, RGBA.
_LAYOUT_OF_CHANNELS = {1: _GREY, 2: _GREY_ALPHA, 3: _RGB, 4: _RGBA}
_DRAWING_SINCE = "1.3.0"

OptionValue = Union[str, float, bool, None]


def _drawing_library() -> Any:
    """The reentrant library, when it draws; an OSError naming the version
    it needs when it is older, as for a library that cannot be loaded."""
    library = _reentrant_library()
    if not hasattr(library, "zorvek_bitmap_draw"):
        number = int(library.zorvek_bitmap_version())
        raise OSError(f"drawing pixels needs ZorvekBitmapReentrant {_DRAWING_SINCE} or later; the loaded library "
                      f"({_reentrant_path()}) is {number // 10000}.{number // 100 % 100}.{number % 100}")
    return library


@dataclasses.dataclass(frozen=True)
class DrawingOption:
    """One of the library's drawing options, as zorvek_bitmap_drawing_options
    lists it: name as the options text spells it ("dot-gain"), keyword as
    draw(), encode() and from_image() take it ("dot_gain"), kind ("switch",
    "integer", "decimal", "choice" or "text"), spelling of a value ("0..50",
    "white|black"; "" for a switch), default ("" for none), words."""
    name: str
    keyword: str
    kind: str
    spelling: str
    default: str
    words: str


_option_table: Optional[Dict[str, DrawingOption]] = None


def _options_by_keyword() -> Dict[str, DrawingOption]:
    global _option_table
    library = _drawing_library()
    with _reentrant_loading:
        if _option_table is None:
            table = {}
            for line in bytes(library.zorvek_bitmap_drawing_options()).decode("utf-8", "replace").splitlines():
                fields = line.split("\t")
                if len(fields) >= 5:
                    keyword = fields[0].replace("-", "_")
                    table[keyword] = DrawingOption(fields[0], keyword, fields[1], fields[2], fields[3],
                                                   "\t".join(fields[4:]))
            _option_table = table
        return _option_table


def drawing_options() -> Tuple[DrawingOption, ...]:
    """The drawing options of the loaded library, in the order of its table:
    the keywords that draw(), encode(), from_image() and Pillow's save take."""
    return tuple(_options_by_keyword().values())


def _decimal_text(value: float) -> str:
    """A number as the options text spells a decimal: digits, a point and
    digits, never an exponent (1e-05 is 0.00001); to 9 places at most, the
    most the library reads, so that 0.1 + 0.2 is 0.3."""
    if not math.isfinite(value):
        raise ValueError(f"{value} is not a finite number")
    text = format(value, ".9f").rstrip("0").rstrip(".")
    return "0" if text == "-0" else text


def _option_word(row: DrawingOption, value: object) -> str:
    """keyword=value as a word of the options text; "" for a switch left off."""
    if isinstance(value, bool):
        if row.kind == "switch":
            return row.name if value else ""
        if row.name == "dither":
            return f"dither={row.default if value else 'none'}"
        raise TypeError(f"{row.keyword} takes {row.spelling or 'a value'}, not a bool")
    if row.kind == "switch":
        raise TypeError(f"{row.keyword} is a switch: True or False, not {type(value).__name__}")
    if isinstance(value, str):
        if any(c.isspace() or c == "#" for c in value):
            raise ValueError(f"{row.keyword}: {value!r} holds a space or '#', which would end the word")
        return f"{row.name}={value}"
    if isinstance(value, float):
        if row.kind != "decimal":
            raise TypeError(f"{row.keyword} takes {row.spelling}, not a float")
        return f"{row.name}={_decimal_text(value)}"
    try:
        number = operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{row.keyword} takes {row.spelling}, not {type(value).__name__}") from None
    return f"{row.name}={number}"


def _options_text(options: Mapping[str, object]) -> bytes:
    """The keywords as the library's options text, each checked against its
    table (so that an option new in the library needs nothing new here)."""
    table = _options_by_keyword()
    words = []
    for keyword, value in options.items():
        row = table.get(keyword)
        if row is None:
            close = difflib.get_close_matches(keyword, table, 1)
            raise ValueError(f"{keyword!r} is not a drawing option" + (f"; did you mean {close[0]!r}?" if close else ""))
        word = "" if value is None else _option_word(row, value)
        if word:
            words.append(word)
    return " ".join(words).encode("utf-8")


class _PyBuffer(ctypes.Structure):
    """CPython's Py_buffer, as PyObject_GetBuffer fills it."""
    _fields_ = [("buf", ctypes.c_void_p), ("obj", ctypes.c_void_p), ("len", ctypes.c_ssize_t),
                ("itemsize", ctypes.c_ssize_t), ("readonly", ctypes.c_int), ("ndim", ctypes.c_int),
                ("format", ctypes.c_char_p), ("shape", ctypes.POINTER(ctypes.c_ssize_t)),
                ("strides", ctypes.POINTER(ctypes.c_ssize_t)), ("suboffsets", ctypes.POINTER(ctypes.c_ssize_t)),
                ("internal", ctypes.c_void_p)]


# PyBUF_STRIDES | PyBUF_FORMAT: shape and strides in bytes, read-only taken,
# no indirect (PIL-style) arrays.
_PYBUF_RECORDS_RO = 0x001C
_get_buffer: Any
try:
    _get_buffer = ctypes.pythonapi.PyObject_GetBuffer
    _get_buffer.argtypes, _get_buffer.restype = (ctypes.py_object, ctypes.POINTER(_PyBuffer), ctypes.c_int), ctypes.c_int
    _release_buffer = ctypes.pythonapi.PyBuffer_Release
    _release_buffer.argtypes, _release_buffer.restype = (ctypes.POINTER(_PyBuffer),), None
except (AttributeError, OSError):
    _get_buffer = None


class _Export:
    """A buffer's memory where it lies, held as a C extension holds it (a
    bytearray cannot be resized meanwhile) until release(): its address,
    shape and strides in bytes, read-only buffers and strided arrays (a
    NumPy view, bottom-up too) included. Where the interpreter has no C API
    to ask, or the exporter wants more than strides, a copy in C order."""

    address: int
    shape: Tuple[int, ...]
    strides: Tuple[int, ...]
    itemsize: int
    format: str

    def __init__(self, name: str, value: object) -> None:
        if isinstance(value, str):
            raise TypeError(f"{name} must be a bytes-like object or an array, not str")
        self._view: Optional[_PyBuffer] = None
        self._copy: Any = None
        if _get_buffer is not None:
            view = _PyBuffer()
            try:
                _get_buffer(value, ctypes.byref(view), _PYBUF_RECORDS_RO)
            except TypeError:
                raise TypeError(f"{name} must be a bytes-like object or an array, not {type(value).__name__}") from None
            except BufferError:
                pass
            else:
                self._view = view
                self.address = int(view.buf or 0)
                self.shape = tuple(view.shape[i] for i in range(view.ndim))
                self.strides = tuple(view.strides[i] for i in range(view.ndim))
                self.itemsize = int(view.itemsize)
                self.format = (view.format or b"B").decode("ascii", "replace")
                return
        with _view(name, value) as whole:
            self._hold_copy(whole)

    def _hold_copy(self, whole: memoryview) -> None:
        self.shape = tuple(whole.shape or ())
        self.itemsize, self.format = whole.itemsize, whole.format
        self._copy = (ctypes.c_char * max(whole.nbytes, 1)).from_buffer_copy(whole.tobytes() or b"\0")
        self.address = ctypes.addressof(self._copy)
        strides: List[int] = []
        step = self.itemsize
        for length in reversed(self.shape):
            strides.insert(0, step)
            step *= length
        self.strides = tuple(strides)

    def contiguous(self, value: object) -> None:
        """Holds a copy of value in C order in place of its memory."""
        with memoryview(value) as whole:  # type: ignore[arg-type]
            self.release()
            self._hold_copy(whole)

    def release(self) -> None:
        if self._view is not None:
            _release_buffer(ctypes.byref(self._view))
            self._view = None
        self._copy = None

    def __del__(self) -> None:
        # An export left held would keep a bytearray from ever resizing.
        if getattr(self, "_view", None) is not None:
            self.release()


def _int32(name: str, value: object) -> int:
    if not isinstance(value, int) or isinstance(value, bool):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    if not -2**31 <= value < 2**31:
        raise ValueError(f"{name} {value} is out of range")
    return value


class _Pixels:
    """What a drawing call takes: the top row's address, the layout, the
    sizes, the stride, and what holds the memory meanwhile."""

    def __init__(self, address: Any, layout: int, width: int, height: int, stride: int, keep: Any = None,
                 export: Optional[_Export] = None) -> None:
        self.address, self.layout, self.width, self.height, self.stride = address, layout, width, height, stride
        self._keep = keep
        self._export = export

    def __enter__(self) -> "_Pixels":
        return self

    def __exit__(self, *_: object) -> None:
        if self._export is not None:
            self._export.release()
        self._keep = None


def _row_bytes(layout: int, width: int) -> int:
    return (width + 7) // 8 if layout == _BITS else width * _PIXEL_BYTES[layout]


def _layout_named(layout: object) -> Optional[int]:
    if layout is None:
        return None
    if not isinstance(layout, str):
        raise TypeError(f"layout must be a str, not {type(layout).__name__}")
    code = LAYOUTS.get(layout.upper())
    if code is None:
        raise ValueError(f"layout must be one of {', '.join(LAYOUTS)}, not {layout!r}")
    return code


def _buffer_pixels(pixels: object, size: Optional[Tuple[int, int]], layout_name: object,
                   stride: Optional[int]) -> _Pixels:
    """The pixels of a buffer: a flat one with its size, layout and stride
    (the layout by its length when none is given), or an array of (height,
    width[, channels]) bytes, its rows where they lie."""
    layout = _layout_named(layout_name)
    if size is not None:
        if not isinstance(size, tuple) or len(size) != 2:
            raise TypeError(f"size must be a (width, height) tuple, not {size!r}")
        width, height = _int32("width", size[0]), _int32("height", size[1])
    if stride is not None:
        stride = _int32("stride", stride)
    export = _Export("pixels", pixels)
    try:
        if len(export.shape) >= 2:
            return _array_pixels(pixels, export, size, layout, stride)
        if len(export.shape) == 1 and export.strides[0] != export.itemsize:
            export.contiguous(pixels)
        count = export.itemsize * (export.shape[0] if export.shape else 1)
        if size is None:
            raise ValueError("pixels without a shape need their size=(width, height)")
        if layout is None:
            if stride is not None:
                raise ValueError("pixels with a stride need their layout")
            layout = _LAYOUT_OF_CHANNELS.get(count // (width * height) if width > 0 and height > 0 and
                                             count % (width * height) == 0 else 0)
            if layout is None:
                raise ValueError(f"{count} bytes are not {width} x {height} pixels of 1, 2, 3 or 4 bytes: "
                                 "give their layout")
        if stride is None:
            stride = 0 if layout == _BITS else _row_bytes(layout, width)
        if width > 0 and height > 0:
            row = _row_bytes(layout, width)
            needed = (width * height + 7) // 8 if layout == _BITS and stride == 0 else (height - 1) * abs(stride) + row
            if count < needed:
                raise ValueError(f"{width} x {height} pixels of {_layout_name(layout)} with a stride of {stride} "
                                 f"are {needed} bytes, and the buffer holds {count}")
        top = export.address + (height - 1) * -stride if stride < 0 and height > 0 else export.address
        return _Pixels(top, layout, width, height, stride, export=export)
    except BaseException:
        export.release()
        raise


def _layout_name(layout: int) -> str:
    return next(name for name, code in LAYOUTS.items() if code == layout)


_BYTE_FORMATS = frozenset({"B", "@B", "=B", "<B", ">B", "!B", "c", "@c", "=c", "<c", ">c", "!c"})


def _array_pixels(pixels: object, export: _Export, size: Optional[Tuple[int, int]], layout: Optional[int],
                  stride: Optional[int]) -> _Pixels:
    """An array's pixels, (height, width) or (height, width, channels) bytes."""
    if len(export.shape) > 3:
        raise ValueError(f"pixels of shape {export.shape}: give (height, width) or (height, width, channels)")
    if export.itemsize != 1 or export.format not in _BYTE_FORMATS:
        raise TypeError(f"pixels must be bytes (uint8), not items of format {export.format!r}")
    height, across = export.shape[0], export.shape[1]
    channels = export.shape[2] if len(export.shape) == 3 else 1
    if layout is None:
        layout = _LAYOUT_OF_CHANNELS.get(channels) if len(export.shape) == 3 else _GREY
        if layout is None:
            raise ValueError(f"pixels of {channels} channels: give 1, 2, 3 or 4, or their layout")
    elif len(export.shape) == 3 and (layout == _BITS or channels != _PIXEL_BYTES[layout]):
        raise ValueError(f"{_layout_name(layout)} pixels do not come {channels} bytes a pixel")
    if size is not None:
        width = size[0]
        if size[1] != height:
            raise ValueError(f"size {size} is not the array's height, {height} rows")
        if (width != across) if len(export.shape) == 3 else not 0 < _row_bytes(layout, width) <= across:
            raise ValueError(f"size {size} does not fit the array's rows of shape {export.shape[1:]}")
    elif len(export.shape) == 3 or layout == _GREY:
        width = across
    elif layout == _BITS:
        width = across * 8
    elif across % _PIXEL_BYTES[layout] == 0:
        width = across // _PIXEL_BYTES[layout]
    else:
        raise ValueError(f"rows of {across} bytes are not whole {_layout_name(layout)} pixels: give the size")
    if stride is not None and stride != export.strides[0]:
        raise ValueError(f"the stride of an array is its own, {export.strides[0]}, not {stride}")
    # A row's pixels must lie side by side; across them (the rows of a
    # view, bottom-up too) any stride.
    if export.strides[-1] != 1 or (len(export.shape) == 3 and export.strides[1] != channels):
        export.contiguous(pixels)
    return _Pixels(export.address, layout, width, height, export.strides[0], export=export)


def _drawing_error(code: int, drawn: _Drawn, path: Any = "<buffer>") -> ConversionError:
    return ConversionError(code, path, bytes(drawn.problem).split(b"\0", 1)[0].decode("utf-8", "replace"))


@dataclasses.dataclass(frozen=True)
class Drawing(_Sized):
    """A picture drawn by draw(): first_size x second_size pixels, image
    (first_size * second_size + 7) // 8 bytes, rows unpadded, 1 bits black,
    as a Bitmap's image; width, height and size as Bitmap has them."""
    first_size: int
    second_size: int
    image: bytes



def _draw_pixels(library: Any, source: _Pixels, text: bytes) -> Drawing:
    drawn = _Drawn()
    arguments = (source.address, source.layout, source.width, source.height, source.stride, text)
    # The size first (no output), then the image into a result of that size.
    code = library.zorvek_bitmap_draw(*arguments, None, 0, ctypes.byref(drawn))
    if code == -400:
        image = _Result(drawn.image_size)
        code = library.zorvek_bitmap_draw(*arguments, image.address, drawn.image_size, ctypes.byref(drawn))
        if code == 0:
            return Drawing(drawn.first_size, drawn.second_size, image.value())
    raise _drawing_error(code, drawn)


def _encode_pixels(library: Any, line: bytes, source: _Pixels, text: bytes) -> bytes:
    drawn = _Drawn()
    size = ctypes.c_size_t(0)
    arguments = (line, len(line), source.address, source.layout, source.width, source.height, source.stride, text)
    code = library.zorvek_bitmap_encode_buffer(*arguments, None, 0, ctypes.byref(size), ctypes.byref(drawn))
    if code == -400:
        out = _Result(size.value)
        code = library.zorvek_bitmap_encode_buffer(*arguments, out.address, size.value, ctypes.byref(size),
                                                   ctypes.byref(drawn))
        if code == 0:
            return out.value()
    raise _drawing_error(code, drawn)


def _drawn_file(library: Any, line: bytes, source: _Pixels, options: Mapping[str, object]) -> bytes:
    """The library's file of the pixels drawn, byte for byte, drawn once:
    the image first (whose size query draws nothing), then its bits, which
    draw as they are, written in the options' form within their bound. The
    encode call alone would draw the pixels for its size query and again
    for the file."""
    drawing = _draw_pixels(library, source, _options_text(options))
    writing = {name: options[name] for name in ("form", "max_memory") if options.get(name) is not None}
    bits = _Pixels(ctypes.cast(ctypes.c_char_p(drawing.image), ctypes.c_void_p), LAYOUTS["BITS"], drawing.first_size,
                   drawing.second_size, 0, keep=drawing.image)
    with bits:
        return _encode_pixels(library, line, bits, b"dither=none " + _options_text(writing))


def _header_line(header: Union[str, BytesLike]) -> bytes:
    line = _header_bytes(header)
    if b"\n" in line[:-1]:
        raise ValueError("the header line must hold no line feed but at its end")
    return line


def draw(pixels: BytesLike, size: Optional[Tuple[int, int]] = None, *, layout: Optional[str] = None,
         stride: Optional[int] = None, **options: OptionValue) -> Drawing:
    """The pixels drawn into one bit by the library, as zorvek-bitmap encode
    draws a picture: a Drawing of the sizes drawn and the image.

    pixels: any buffer. A NumPy array (or any buffer with a shape) of bytes
    gives its size and layout: (height, width) grey, (height, width, 2) grey
    and alpha, (height, width, 3) RGB, (height, width, 4) RGBA; its rows are
    read where they lie, whatever their stride (a bottom-up view too);
    pixels not side by side within a row are copied first. A flat buffer
    needs size=(width, height), and its layout unless its length tells it
    (1 to 4 bytes a pixel); stride is the bytes from a row to the next
    (negative: bottom-up), by default the row's bytes (BITS: 0, rows
    unpadded). layout: a name of LAYOUTS ("BGRA", "BITS", ...).

    options: the library's drawing options (drawing_options()), their names
    with underscores: dither="atkinson", width=384, gamma=1.8,
    threshold="local=31", serpentine=True, dither=False (none). Raises
    ValueError for an unknown keyword, ConversionError (a ValueError, its
    problem the library's words) for a value the library refuses, OSError
    with a library older than 1.3.0.
    """
    library = _drawing_library()
    text = _options_text(options)
    with _buffer_pixels(pixels, size, layout, stride) as source:
        return _draw_pixels(library, source, text)


def encode(pixels: BytesLike, size: Optional[Tuple[int, int]] = None, *, layout: Optional[str] = None,
           stride: Optional[int] = None, header: Union[str, BytesLike] = b"", **options: OptionValue) -> bytes:
    """The bitmap file of the pixels drawn (as draw() takes them), as bytes:
    header, the marker, the sizes, the body in the form of the form option,
    "auto" by default (the file that reads back under form "auto" and keeps
    every pixel), "plain" or "packed". With form="plain", the bytes that
    zorvek-bitmap encode writes for a PNG of these pixels with the same
    options. Raises as draw()."""
    library = _drawing_library()
    line = _header_line(header)
    with _buffer_pixels(pixels, size, layout, stride) as source:
        return _drawn_file(library, line, source, options)


def _library_auto_options(image_size: int) -> bytes:
    """The options under which the library writes bits as they are, in its
    automatic form: the image is held whole, so the bound is its size."""
    return b"dither=none form=auto max-memory=%d" % (image_size + (1 << 20))


def _pillow() -> Any:
    try:
        from PIL import Image
    except ImportError:
        raise ImportError("zorvek_bitmap's picture bridge needs Pillow (Debian: python3-pil; pip: pillow)") from None
    return Image


def _rows_per_strip(width: int) -> int:
    """Rows that together fill whole bytes: each such strip starts on a byte."""
    return 8 // math.gcd(width, 8)


def to_image(bitmap: Union[Bitmap, Drawing, BytesLike]) -> "_PILImage.Image":
    """A Pillow image of mode "1" from a Bitmap, a Drawing, or from the bytes of a bitmap
    file (as write() and from_image() return them, read as read() does):
    first_size wide, second_size high, the rows read across the bytes without
    padding, 1 bits black."""
    if not isinstance(bitmap, (Bitmap, Drawing)):
        bitmap = read(bitmap)
    Image = _pillow()
    width, height = bitmap.first_size, bitmap.second_size
    if width == 0 or height == 0:
        return Image.new("1", (width, height), 1)
    if width % 8 == 0:
        # Whole bytes per row: Pillow's own rows, "1;I" for 1 bits black.
        return Image.frombytes("1", (width, height), bitmap.image, "raw", "1;I")
    picture = Image.new("1", (width, height), 1)
    rows = _rows_per_strip(width)
    for top in range(0, height, rows):
        count = min(rows, height - top)
        start = top * width // 8
        # A strip of whole rows side by side, then each row put in its place.
        strip = Image.frombytes("1", (width * count, 1), bitmap.image[start:start + (width * count + 7) // 8],
                                "raw", "1;I")
        for row in range(count):
            picture.paste(strip.crop((row * width, 0, (row + 1) * width, 1)), (0, top + row))
    return picture


# The modes from_image() and Pillow's save draw, each as the tool reads the
# picture that holds it (a PNG, a CMYK JPEG, a 16-bit PNG).
IMAGE_MODES = ("1", "L", "LA", "La", "P", "PA", "RGB", "RGBA", "RGBa", "RGBX", "CMYK", "I", "I;16", "I;16L",
               "I;16B", "I;16N", "F")
# Pillow's modes whose memory (unsafe_ptrs) holds a row as a layout does: a
# byte a pixel, or four (RGB's fourth byte is padding).
_MEMORY_LAYOUTS = {"L": (_GREY, 1), "RGB": (_RGBX, 4), "RGBX": (_RGBX, 4), "RGBA": (_RGBA, 4)}
_INTEGER_MODES = ("I", "I;16", "I;16L", "I;16B", "I;16N")


def _memory_rows(image: Any, layout: int, pixel_bytes: int) -> _Pixels:
    """An image of _MEMORY_LAYOUTS as pixels, where Pillow keeps them: one
    address and a stride when its rows lie evenly (one block of Pillow's
    memory: up to 16 MiB by default), else its rows gathered into one buffer,
    block by block; its bytes when Pillow shows no rows."""
    width, height = image.size
    row = width * pixel_bytes
    core = image.im
    table = dict(getattr(core, "unsafe_ptrs", ())).get("image", 0)
    if not table:
        data = image.tobytes("raw", "RGBX" if layout == _RGBX else image.mode)
        return _Pixels(data, layout, width, height, row, keep=data)
    rows = list((ctypes.c_void_p * height).from_address(table))
    step = rows[1] - rows[0] if height > 1 else row
    if step != 0 and abs(step) >= row and rows == list(range(rows[0], rows[0] + step * height, step)):
        return _Pixels(rows[0], layout, width, height, step, keep=(image, core))
    gathered = _Result(row * height)
    start = 0
    for y in range(1, height + 1):
        if y == height or rows[y] != rows[y - 1] + row:
            ctypes.memmove(gathered.address + start * row, rows[start], (y - start) * row)
            start = y
    return _Pixels(gathered.address, layout, width, height, row, keep=gathered)


def _sixteen_to_eight(image: Any) -> Any:
    """Levels of 16 bits (an I image clamped to 0..65535) as 8, as libpng's
    png_set_scale_16 makes them for the tool: (v * 255 + 32895) >> 16, the
    nearest of v / 257."""
    from PIL import ImageMath
    wide = image if image.mode == "I" else image.convert("I")
    return ImageMath.eval("(min(max(a, 0), 65535) * 255 + 32895) >> 16", a=wide).convert("L")


def _cmyk_to_rgb(image: Any) -> Any:
    """Pillow's CMYK (0 no ink) as the tool turns a CMYK JPEG: each of red,
    green and blue what its ink and black leave of white, (255 - c) * (255 -
    k) / 255 rounded, whose grey is then the sRGB weights' (Pillow's own
    conversion rounds otherwise)."""
    from PIL import Image, ImageMath
    c, m, y, k = image.split()
    return Image.merge("RGB", [ImageMath.eval("((255 - a) * (255 - k) + 127) / 255", a=band, k=k).convert("L")
                               for band in (c, m, y)])


def _image_pixels(image: Any) -> _Pixels:
    """A Pillow image as the pixels the tool reads from the file that holds
    it: transparency as alpha, a palette's colours, 16 bits reduced as a PNG's."""
    Image = _pillow()
    mode = image.mode
    if mode not in IMAGE_MODES:
        raise ValueError(f"mode {mode} is not drawn: convert it to one of {', '.join(IMAGE_MODES)} first")
    image.load()
    transparency = image.info.get("transparency")
    if mode in _INTEGER_MODES:
        grey = _sixteen_to_eight(image)
        if transparency is None:
            return _memory_rows(grey, _GREY, 1)
        from PIL import ImageMath
        wide = image if mode == "I" else image.convert("I")
        alpha = ImageMath.eval("notequal(a, t) * 255", a=wide, t=int(transparency)).convert("L")
        image, mode = Image.merge("LA", (grey, alpha)), "LA"
    elif mode == "F":
        # Levels 0.0 to 255.0: clamped, rounded to the nearest, halves up.
        image, mode = image.point(lambda v: v + 0.5).convert("L"), "L"
    elif mode == "CMYK":
        image, mode = _cmyk_to_rgb(image), "RGB"
    elif mode == "1" and transparency is not None:
        # A 1-bit PNG's tRNS is 0 or 1, which Pillow keeps as it is and its
        # own conversion then matches against no pixel (they are 0 and 255):
        # as libpng reads it, 0 makes the black pixels transparent, else the
        # white ones.
        grey = image.convert("L")
        alpha = grey if transparency == 0 else grey.point(lambda v: 255 - v)
        image, mode = Image.merge("LA", (grey, alpha)), "LA"
    elif mode in ("P", "PA", "RGBa") or transparency is not None and mode in ("L", "RGB"):
        mode = "RGBA" if mode in ("P", "PA", "RGB", "RGBa") else "LA"
        image = image.convert(mode)
    elif mode == "La":
        image, mode = image.convert("LA"), "LA"
    width, height = image.size
    if mode == "1":
        # Pillow's "1" keeps a byte a pixel, nonzero white: its packing
        # says so, 1 bits black, rows padded to a byte.
        data = image.tobytes("raw", "1;I")
        return _Pixels(data, _BITS, width, height, (width + 7) // 8, keep=data)
    if mode == "LA":
        # Pillow keeps LA in four bytes, the two between not always the grey.
        data = image.tobytes("raw", "LA")
        return _Pixels(data, _GREY_ALPHA, width, height, 2 * width, keep=data)
    return _memory_rows(image, *_MEMORY_LAYOUTS[mode])


def _deprecated_packed(form: Optional[str], packed: Optional[bool]) -> Optional[str]:
    if packed is None:
        return form
    if form is not None:
        raise TypeError("give form or packed, not both")
    warnings.warn("packed is deprecated: say form=\"packed\" or \"plain\"", DeprecationWarning, stacklevel=3)
    return _writing_form(form, packed, "auto")


def from_image(image: "_PILImage.Image", *, header: Union[str, BytesLike] = b"", form: Optional[str] = None,
               packed: Optional[bool] = None, **options: OptionValue) -> bytes:
    """The bitmap file of a Pillow image, as bytes, drawn by the library as
    zorvek-bitmap encode draws the picture that holds it: with form="plain",
    its bytes for a PNG of the image (a CMYK JPEG's for CMYK, a 16-bit PNG's
    for I and I;16). form "auto" (the default), "plain" or "packed";
    packed=True / False is 1.2's spelling (deprecated). options as encode()
    takes them: dither (True: Floyd-Steinberg, the default; False: none, a
    threshold; or a method's name), background ("white" or "black": what
    transparency shows), width=384, gamma=1.8, threshold="auto", ...

    Modes (IMAGE_MODES): "1", "L", "RGB", "RGBA", "RGBX" as they are (L,
    RGB and RGBA read where Pillow keeps them); transparency (an alpha band,
    a palette's, info["transparency"]) over the background; "P" and "PA" by
    their palette's colours; "CMYK" inverted first (Pillow's 0 is no ink);
    "I" clamped to 0..65535 and "I;16" reduced to 8 bits as a 16-bit PNG is,
    (v * 255 + 32895) >> 16; "F" clamped to 0.0..255.0 and rounded to the
    nearest level, halves up. Other modes raise ValueError. A picture of no
    pixels is the file of no pixels, whatever the options. Raises as draw().
    """
    chosen = _deprecated_packed(form, packed)
    line = _header_line(header)
    if chosen is not None:
        _form_code(chosen)
    width, height = image.size
    if width == 0 or height == 0:
        _options_text(options)
        return write(b"", width, height, header=line, form=chosen or "auto")
    library = _drawing_library()
    with _image_pixels(image) as source:
        return _drawn_file(library, line, source, {**options, "form": chosen})


def __getattr__(name: str) -> str:
    # __version__ is the loaded library's, asked for when first wanted, so
    # that importing the module loads nothing.
    if name == "__version__":
        number = int(_reentrant_library().zorvek_bitmap_version())
        return f"{number // 10000}.{number // 100 % 100}.{number % 100}"
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


try:
    import PIL  # noqa: F401  (only whether Pillow is there)
except ImportError:
    pass
else:
    # As a package (not as this file copied alone): the plugin beside it.
    if __package__:
        from . import _pillow_plugin  # noqa: F401  (registers the ZBM format)
