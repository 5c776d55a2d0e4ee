# SPDX-License-Identifier: MIT
"""The Python module's drawing of a 4000 x 3000 RGB photo: from_image() and
encode() of the same pixels beside Pillow's own convert("1") (its
Floyd-Steinberg), and the library's one drawing alone (a call with a buffer
of the right size), so that the size query's share shows; milliseconds,
best of 5. Run it on one core for figures that compare:

    PYTHONPATH=python ZORVEK_BITMAP_REENTRANT_LIBRARY=build/libZorvekBitmapReentrant.so \\
        taskset -c 0 /usr/bin/python3 bench/python_drawing.py

(Debian's Python, with python3-pil and python3-numpy.)
"""
import ctypes
import time

import numpy
from PIL import Image

import zorvek_bitmap

WIDTH, HEIGHT = 4000, 3000


def photo():
    """Smooth shading in three colours, with grain."""
    rng = numpy.random.default_rng(1)
    y, x = numpy.mgrid[0:HEIGHT, 0:WIDTH].astype(numpy.float32)
    channels = [128 + 90 * numpy.sin(x / (300 + 40 * c)) * numpy.cos(y / (200 + 30 * c)) for c in range(3)]
    pixels = numpy.dstack(channels) + rng.normal(0, 18, (HEIGHT, WIDTH, 3)).astype(numpy.float32)
    return pixels.clip(0, 255).astype(numpy.uint8)


def best(call, runs=5):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times) * 1000


def drawing_alone(pixels):
    """One zorvek_bitmap_draw into a buffer already of the size it needs."""
    library = zorvek_bitmap._drawing_library()
    drawn = zorvek_bitmap._Drawn()
    image = ctypes.create_string_buffer((WIDTH * HEIGHT + 7) // 8)
    address = pixels.__array_interface__["data"][0]
    code = library.zorvek_bitmap_draw(address, 2, WIDTH, HEIGHT, WIDTH * 3, b"", image, len(image),
                                      ctypes.byref(drawn))
    assert code == 0, code


def main():
    pixels = photo()
    picture = Image.fromarray(pixels)
    rows = [
        ("Pillow: convert(\"1\")", lambda: picture.convert("1")),
        ("from_image(RGB image)", lambda: zorvek_bitmap.from_image(picture)),
        ("encode(array)", lambda: zorvek_bitmap.encode(pixels)),
        ("draw(array)", lambda: zorvek_bitmap.draw(pixels)),
        ("zorvek_bitmap_draw, once", lambda: drawing_alone(pixels)),
        ("from_image(width=384)", lambda: zorvek_bitmap.from_image(picture, width=384)),
    ]
    print(f"{WIDTH} x {HEIGHT} RGB, Floyd-Steinberg, best of 5 (ms); library {zorvek_bitmap.__version__}, "
          f"Pillow {Image.__version__}")
    for name, call in rows:
        print(f"  {name:28} {best(call):8.1f}")


if __name__ == "__main__":
    main()
