# SPDX-License-Identifier: MIT
"""The README's "Use it from your program" section holds what a host author
needs, and it works: its example programs are the files in examples/ (which
the other tests build and run), its C declarations agree with the public
header, and its ctypes declarations load and call the library.

Usage: readme_examples.py README EXAMPLES_DIR INCLUDE_DIR
(with the library where the loader finds it by its versioned name)
"""
import pathlib
import re
import subprocess
import sys
import tempfile

readme, examples, include = (pathlib.Path(arg) for arg in sys.argv[1:4])
section = readme.read_text().split("\n## Use it from your program\n", 1)[1].split("\n## ", 1)[0]
# Fenced blocks: ```language [file under examples/]
blocks = re.findall(r"^```(\S+)(?: (\S+))?\n(.*?)^```$", section, re.M | re.S)
failures = []

named = {path: body for _, path, body in blocks if path}
for path in ("c/host.c", "cpp/CMakeLists.txt", "cpp/host.cpp", "python/host.py"):
    if path not in named:
        failures.append(f"no block for examples/{path}")
    elif named[path] != (examples / path).read_text():
        failures.append(f"the block for examples/{path} differs from the file")

c_declarations = [body for language, path, body in blocks if language == "c" and not path]
python_declarations = [body for language, path, body in blocks if language == "python" and not path]
if len(c_declarations) != 1 or len(python_declarations) != 1:
    failures.append("expected one block of C and one of Python declarations")
else:
    # A redeclaration that differs from the header's is a compile error.
    with tempfile.TemporaryDirectory() as scratch:
        source = pathlib.Path(scratch) / "declarations.c"
        # DllMain's prototype is the header's only on request.
        source.write_text("#define ZORVEK_BITMAP_DECLARE_DLLMAIN\n#include <ZorvekBitmap.h>\n" + c_declarations[0])
        compiled = subprocess.run(["cc", "-std=c11", "-Werror", "-fsyntax-only", "-I", str(include), str(source)],
                                  capture_output=True, text=True)
        if compiled.returncode != 0:
            failures.append("the C declarations disagree with the header:\n" + compiled.stderr)
    namespace = {}
    exec(python_declarations[0], namespace)
    if namespace["lib"].DllMain(None, 1, None) != 1:
        failures.append("the ctypes declarations do not call the library")

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
