# SPDX-License-Identifier: MIT
"""A small host written with types, as a typed program would use the module:
mypy --strict checks it with the module (tests/hosts/CMakeLists.txt), and it
runs. It writes a picture as a bitmap file, opens it through Pillow, reads it
back and prints what it holds.

Usage: python3 typed_host.py DIRECTORY
"""
import pathlib
import sys
from typing import List

from PIL import Image

import zorvek_bitmap


def stripes(width: int, height: int) -> Image.Image:
    picture = Image.new("L", (width, height), 255)
    for x in range(0, width, 4):
        picture.paste(0, (x, 0, x + 2, height))
    return picture


def main(argv: List[str]) -> int:
    folder = pathlib.Path(argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / "stripes.zbm"
    data: bytes = zorvek_bitmap.from_image(stripes(30, 5), header="stripes")
    bitmap: zorvek_bitmap.Bitmap = zorvek_bitmap.read(data)
    zorvek_bitmap.write_file(path, bitmap.image, bitmap.width, bitmap.height, header=bitmap.header, form="auto")
    try:
        zorvek_bitmap.read_file(folder / "missing.zbm")
    except FileNotFoundError:
        pass
    with Image.open(path) as opened:
        size = opened.size
    again = zorvek_bitmap.read_file(path)
    if again != bitmap or size != bitmap.size:
        print(f"{path}: read back {again.size}, {again.form}; expected {bitmap.size}")
        return 1
    try:
        zorvek_bitmap.read(data[:-10])
    except zorvek_bitmap.ConversionError as error:
        print(f"damaged: {error.code} ({error.meaning})")
    print(f"{path}: {again.width} x {again.height}, {again.form}, header {again.header!r}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
