# SPDX-License-Identifier: MIT
"""The Python module's memory: tracemalloc's peak over write() and read() of
a 20000 x 20000 image (50,000,000 bytes), in MiB and as multiples of the
image. tracemalloc sees Python's allocations: the results and the module's
buffers, not the library's own blocks (about 1 MiB) or read_file's mapping.

Usage: python3 bench/python_memory.py [OLD_MODULE.py]
(PYTHONPATH=python and ZORVEK_BITMAP_REENTRANT_LIBRARY naming the library;
with OLD_MODULE, a module file to measure beside it, such as an older one)
"""
import importlib.util
import os
import random
import sys
import tempfile
import tracemalloc

import zorvek_bitmap

SIZE = 20000
IMAGE_BYTES = (SIZE * SIZE + 7) // 8
MIB = 1 << 20


def peak(call):
    tracemalloc.start()
    tracemalloc.reset_peak()
    base = tracemalloc.get_traced_memory()[0]
    result = call()
    top = tracemalloc.get_traced_memory()[1] - base
    tracemalloc.stop()
    return top, result


def images():
    rng = random.Random(1)
    # Grain everywhere: a dithered photo, packed no shorter than plain.
    yield "dithered", rng.randbytes(IMAGE_BYTES)
    # A page: blank with a few black stripes, packed far shorter.
    page = bytearray(IMAGE_BYTES)
    for start in range(0, IMAGE_BYTES, IMAGE_BYTES // 50):
        page[start:start + 2500] = b"\xff" * 2500
    yield "page", bytes(page)


def measure(module, name):
    for kind, image in images():
        for form in ("plain", "packed", "auto"):
            if form == "auto" and not hasattr(module, "_auto"):
                continue
            arguments = {"form": form} if hasattr(module, "_auto") else {"packed": form == "packed"}
            top, data = peak(lambda: module.write(image, SIZE, SIZE, **arguments))
            print(f"{name:8} write {kind:8} {form:6}: peak {top / IMAGE_BYTES:5.2f} x image, {top / MIB:6.1f} MiB"
                  f" (file {len(data) / MIB:6.2f} MiB, peak {top / len(data):5.2f} x file)")
            read_form = "auto" if form == "auto" else form
            top, _ = peak(lambda: module.read(data, form=read_form))
            print(f"{name:8} read  {kind:8} {form:6}: peak {top / IMAGE_BYTES:5.2f} x image, {top / MIB:6.1f} MiB")
            with tempfile.TemporaryDirectory() as scratch:
                path = os.path.join(scratch, "page.zbm")
                with open(path, "wb") as out:
                    out.write(data)
                del data
                top, _ = peak(lambda: module.read_file(path, form=read_form))
            print(f"{name:8} read_file {kind:4} {form:6}: peak {top / IMAGE_BYTES:5.2f} x image, {top / MIB:6.1f} MiB")


measure(zorvek_bitmap, "module")
if len(sys.argv) > 1:
    loader_of_old = importlib.util.spec_from_file_location("old_zorvek_bitmap", sys.argv[1])
    old = importlib.util.module_from_spec(loader_of_old)
    loader_of_old.loader.exec_module(old)
    measure(old, "old")
