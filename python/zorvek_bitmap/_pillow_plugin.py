# SPDX-License-Identifier: MIT
"""Pillow's plugin for bitmap files (format "ZBM", extension .zbm),
registered when zorvek_bitmap is imported with Pillow installed.

    from PIL import Image
    import zorvek_bitmap
    with Image.open("logo.zbm") as im:       # mode "1"; im.info["header"], im.info["form"]
        im.thumbnail((64, 64))
    im.save("small.zbm")                     # or im.save(f, format="ZBM", header=b"...", form="packed")
    photo.save("receipt.zbm", width=384, dither="atkinson")   # drawn as zorvek-bitmap encode draws it

Opening follows the picture convention (first size across, rows unpadded,
1 bits black) and establishes the form as read() does. A bitmap file has no
signature (its header line may hold anything), so the plugin comes after
Pillow's own formats and takes a file by its .zbm name; a file object
without a name only when it reads as a bitmap file; a file of another name
never. Saving draws every mode of IMAGE_MODES through the library, as
from_image() does (as zorvek-bitmap encode draws the picture; transparency
over white unless background="black"; Floyd-Steinberg unless dither=); other
modes raise OSError. Options: header (default: the image's info["header"],
else none), form ("auto", the default, "plain" or "packed"), and the
library's drawing options, their names with underscores (width=384,
dither="atkinson", dot_gain=10): an unknown one is a ValueError.
"""
import os
from typing import IO, Any

from PIL import Image, ImageFile

from . import IMAGE_MODES, Bitmap, ConversionError, _declared_size, from_image, read, to_image

FORMAT = "ZBM"
EXTENSION = ".zbm"
SAVED_MODES = IMAGE_MODES


def _name_of(fp: Any, filename: Any) -> Any:
    """The file's name, given or the file object's own; None without one."""
    for name in (filename, getattr(fp, "name", None)):
        if isinstance(name, (str, bytes, os.PathLike)) and os.fspath(name):
            return name
    return None


class ZbmImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "ZorvekBitmap bitmap file"
    # Pillow's own attributes, untyped in Pillow 9.
    fp: Any
    im: Any
    tile: Any

    def _open(self) -> None:
        name = _name_of(self.fp, self.filename)
        if name is not None and not os.fsdecode(name).lower().endswith(EXTENSION):
            raise SyntaxError("not a .zbm file")
        data = self.fp.read()
        size = _declared_size(data)
        if size is None or 0 in size:
            raise SyntaxError("not a bitmap file, or one of no pixels")
        # Pillow's limit on pixels, before the image is made: a short packed
        # body may stand for a large image.
        check = getattr(Image, "_decompression_bomb_check", None)
        if check is not None:
            check(size)
        try:
            bitmap = read(data)
        except ConversionError as error:
            # Pillow's way of saying "not this format", so that it goes on
            # to say it cannot identify the file.
            raise SyntaxError(str(error)) from error
        self._bitmap: Bitmap = bitmap
        if isinstance(getattr(type(self), "mode", None), property):
            self._mode = "1"  # Pillow 10.1 and later
        else:
            self.mode = "1"
        self._size = bitmap.size
        self.info["header"] = bitmap.header
        self.info["form"] = bitmap.form
        self.tile = []

    def load(self) -> Any:
        # The module reads the rows, unpadded as they are; Pillow's raw
        # decoder pads each row to a byte.
        if self.im is None:
            self.im = to_image(self._bitmap).im
            self.readonly = 0
            if self._exclusive_fp:
                self.fp.close()
            self.fp = None
        return Image.Image.load(self)


def _accept(prefix: bytes) -> bool:
    # Sixteen bytes tell nothing of a bitmap file: _open decides.
    return True


def _save(im: Image.Image, fp: IO[bytes], filename: Any) -> None:
    if im.mode not in SAVED_MODES:
        raise OSError(f"cannot write mode {im.mode} as {FORMAT}")
    options = dict(im.encoderinfo)
    header = options.pop("header", im.info.get("header", b""))
    fp.write(from_image(im, header=header, **options))


# Pillow's own formats first, whose files have signatures: loading them all
# now puts this one after them.
Image.init()
Image.register_open(FORMAT, ZbmImageFile, _accept)
Image.register_save(FORMAT, _save)
Image.register_extension(FORMAT, EXTENSION)
Image.register_mime(FORMAT, "image/x-zorvek-bitmap")
