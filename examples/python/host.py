# SPDX-License-Identifier: MIT
"""A Python host: converts a small built-in image in both forms and reports
each result in words.

Usage: python3 host.py [LIBRARY]
Run it in a writable directory; it writes plain.zbm and packed.zbm there and
exits with 1 if a conversion failed. Without LIBRARY the loader looks for
libZorvekBitmap.so.1 (installed, or in LD_LIBRARY_PATH).
"""
import sys

import zorvek_bitmap

# 32 x 2 pixels at one bit each: four blank bytes, two full, then 0xF1 and 0x2E.
IMAGE = bytes([0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xF1, 0x2E])


def main(argv):
    library = zorvek_bitmap.Library(argv[1] if len(argv) > 1 else None)
    failures = 0
    for path, packed in (("plain.zbm", False), ("packed.zbm", True)):
        try:
            library.convert(path, IMAGE, 32, 2, header="host example", packed=packed,
                            delete_work=True)
            print(f"{path}: 0 ({zorvek_bitmap.meaning(0)})")
        except zorvek_bitmap.ConversionError as error:
            print(f"{path}: {error.code} ({error.meaning})")
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
