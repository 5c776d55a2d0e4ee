#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `pip install` of the Python module from the source tree, offline, with
# Debian's Python and setuptools, into a throwaway virtual environment; then
# the installed module, imported from elsewhere, converts through the library
# that the environment variable names.
# Usage: pip_install.sh SCRATCH_DIR PYTHON_SOURCE_DIR REENTRANT_LIBRARY
set -euo pipefail
scratch=$1 source=$2 library=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$scratch" && mkdir -p "$scratch"
# A copy: a build writes its by-products next to the sources.
cp -r "$source" "$scratch/source"
/usr/bin/python3 -m venv --without-pip --system-site-packages "$scratch/venv"
"$scratch/venv/bin/python" -m pip install --quiet --no-index --no-build-isolation "$scratch/source" ||
  fail "pip install"
cd "$scratch"
ZORVEK_BITMAP_REENTRANT_LIBRARY=$library "$scratch/venv/bin/python" - "$scratch/venv" <<'PYTHON' || fail "the installed module"
import os, sys
import zorvek_bitmap
assert zorvek_bitmap.__file__.startswith(sys.argv[1]), zorvek_bitmap.__file__
work = b"pip\n" + zorvek_bitmap.encode_image(bytes([0x00, 0x00, 0xFF, 0xF1]))
assert zorvek_bitmap.convert(work, 32, 1, packed=True) == b"pip\n\xfd\x20\x00\x01\x00\x00\x02\xff\x01\xf1"
print("ok: installed at", zorvek_bitmap.__file__)
PYTHON
