#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's pip commands for Python, exactly as it gives them, in a copy of
# the source tree with Debian's own interpreter: its apt-get lines are the
# machine's part (the test stage installs those packages: each must be
# there), every other line runs as written. Then the installed package,
# imported from elsewhere with nothing in the environment pointing at a
# library, must load the library bundled in it and convert a round trip.
# Usage: pip_install.sh SCRATCH_DIR SOURCE_ROOT
set -euo pipefail
scratch=$1 root=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$scratch" && mkdir -p "$scratch/source"

# The block of the README that runs pip.
commands=$(awk '/^```sh$/ { block = ""; inside = 1; next }
                /^```$/ && inside { if (block ~ /pip install/) { printf "%s", block; exit } inside = 0; next }
                inside { block = block $0 "\n" }' "$root/README.md")
[ -n "$commands" ] || fail "README.md has no block of shell commands that runs pip install"

# What a checkout holds (tracked or new, not ignored): no build trees.
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
    tar --null -T - -cf -) | tar -xf - -C "$scratch/source"
else
  tar -C "$root" --exclude='./build*' -cf - . | tar -xf - -C "$scratch/source"
fi

# A fresh machine's environment: Debian's PATH, no variable naming a library
# or a module folder.
clean=(env -i HOME="$scratch" PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8)
while IFS= read -r line; do
  case $line in
    *apt-get\ update*|*sources.list.d*) ;;  # the machine's apt sources: the test stage's business
    *apt-get\ install*)
      for package in ${line##*apt-get install}; do
        case $package in -*) continue ;; esac
        name=${package%/*}
        dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed" ||
          fail "the README installs $name, which the test stage did not: add it to scripts/stages/packages.sh"
      done ;;
    *)
      echo "+ $line"
      (cd "$scratch/source" && "${clean[@]}" bash -euo pipefail -c "$line") >"$scratch/log" 2>&1 ||
        { cat "$scratch/log"; fail "the README's command: $line"; } ;;
  esac
done <<<"$commands"

python=$scratch/source/venv/bin/python
[ -x "$python" ] || fail "the README's commands made no virtual environment at venv/"
for package in python3-zorvekbitmap libzorvekbitmap1; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" &&
    echo "note: $package is installed here; the module must still take its own library"
done
mkdir "$scratch/elsewhere"
(cd "$scratch/elsewhere" && "${clean[@]}" "$python" - "$scratch/source/venv") <<'PYTHON' || fail "the installed package"
import os, sys
import zorvek_bitmap
package = os.path.dirname(zorvek_bitmap.__file__)
assert package.startswith(sys.argv[1]), package
image = bytes([0x00, 0x00, 0xFF, 0xF1])
data = zorvek_bitmap.write(image, 32, 1, header=b"pip", form="packed")
assert data == b"pip\n\xfd\x20\x00\x01\x00\x00\x02\xff\x01\xf1", data
assert zorvek_bitmap.read(data, form="packed").image == image
with open("/proc/self/maps") as maps:
    loaded = {line.split()[-1] for line in maps if "ZorvekBitmapReentrant" in line}
assert loaded == {os.path.join(package, zorvek_bitmap.DEFAULT_REENTRANT_NAME)}, loaded
print("ok: installed at", package, "with its own", zorvek_bitmap.DEFAULT_REENTRANT_NAME)
PYTHON
