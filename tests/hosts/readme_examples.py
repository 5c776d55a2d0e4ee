# SPDX-License-Identifier: MIT
"""What the documents tell host authors works: every file of the source tree
that the README and docs/hosts.md link to exists (the example programs among
them, which the other tests build and run), and the legacy interface's C
declarations in docs/hosts.md agree with the public header, and its ctypes
declarations load and call the library.

Usage: readme_examples.py HOSTS_PAGE EXAMPLES_DIR INCLUDE_DIR
(with the library where the loader finds it by its versioned name)
"""
import pathlib
import re
import subprocess
import sys
import tempfile

hosts, examples, include = (pathlib.Path(arg) for arg in sys.argv[1:4])
failures = []

# Links into the source tree, from the README and from the hosts page.
readme = hosts.parent.parent / "README.md"
for document in (readme, hosts):
    for target in re.findall(r"\]\(([^)#:]+)\)", document.read_text()):
        if not (document.parent / target).exists():
            failures.append(f"{document.name} links to {target}, which does not exist")

section = hosts.read_text().split("\n## The legacy interface\n", 1)[1].split("\n## ", 1)[0]
blocks = re.findall(r"^```(\S+)\n(.*?)^```$", section, re.M | re.S)

c_declarations = [body for language, body in blocks if language == "c"]
python_declarations = [body for language, body in blocks if language == "python"]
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
