#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The bytes zorvek-bitmap encode writes, held to those of version 1.2.0.

  golden_bytes.py check TOOL TABLE PICTURES   run TOOL on every case of TABLE
  golden_bytes.py record TOOL TABLE PICTURES  write TABLE from TOOL's output

TABLE has one line a case, tab-separated: the picture (a file in PICTURES),
the options after `encode PICTURE -o OUT` (shell words), and the SHA-256 of
OUT. The drawing (scaling, turning, tone, thresholds, dithering, packing)
can be rewritten or moved anywhere, and this says whether any byte changed,
for which case.

golden_bytes.txt was recorded with `record` from the tool of version 1.2.0,
commit a1e8e11, built as CMakeLists.txt builds it (Release). Do not record it
again from a later tool to make the check pass: a hash that differs is a
picture drawn differently. Record it again only when a change of bytes is
meant, and then say so in a line of debian/changelog. `record` prints how
many hashes it changed.

Standard library only; the pictures are the committed files that
make_golden_pictures.py made, so no picture library is needed."""
import concurrent.futures
import hashlib
import os
import pathlib
import shlex
import subprocess
import sys
import tempfile

HEADER = ["--header", "golden"]

PHOTO = "photo-100x61-rgb.png"
TEXT = "text-117x37-grey.png"
PICTURES = [
    PHOTO,
    TEXT,
    "grey-13x7.png",
    "rgba-37x23.png",
    "palette-41x29.png",
    "grey16-29x17.png",
    "grey-alpha-19x11.png",
    "turned6-31x17.png",
    "rgb-21x13.bmp",
    "grey-64x40.pgm",
]
TRANSPARENT = ["rgba-37x23.png", "palette-41x29.png", "grey-alpha-19x11.png"]

METHODS = ["floyd-steinberg", "atkinson", "jarvis", "stucki", "burkes", "sierra", "sierra-2", "sierra-lite",
           "ordered", "bayer2", "bayer4", "bayer16", "halftone", "blue-noise", "none"]
DIFFUSION = METHODS[:8]

# Every drawing option of encode, alone and in company, run on the photo and
# the page.
EVERY_OPTION = (
    [""]
    + [f"--dither {m}" for m in METHODS]
    + [f"--dither {m} --serpentine" for m in DIFFUSION]
    + [
        "--strength 50",
        "--strength 0",
        "--dither jarvis --serpentine --strength 50",
        "--dither halftone --cell 8",
        "--dither halftone --cell 4",
        "--dither halftone --cell 16",
        "--threshold 100",
        "--threshold 0",
        "--threshold 255",
        "--threshold auto",
        "--threshold local",
        "--threshold local=7",
        "--threshold 90 --dither floyd-steinberg",
        "--threshold 90 --dither ordered",
        "--threshold 200 --dither atkinson --serpentine",
        "--threshold auto --dither sierra",
        "--gamma 1.8 --threshold auto",
        "--invert",
        "--invert --dither none",
        "--normalize",
        "--levels 20:200",
        "--brightness +20",
        "--brightness -30",
        "--contrast 40",
        "--contrast -50",
        "--gamma 1.8",
        "--gamma 0.45",
        "--linear",
        "--linear --dither ordered",
        "--dot-gain 20",
        "--width 50",
        "--height 30",
        "--width 150",
        "--width 80 --height 30",
        "--width 80 --height 30 --pad",
        "--width 30 --height 80 --pad --background black",
        "--background black",
        "--rotate 90",
        "--rotate 180",
        "--rotate 270",
        "--flip horizontal",
        "--flip vertical",
        "--rotate 90 --flip horizontal",
        "--dot-aspect 1:2",
        "--dot-aspect 3:2 --width 50",
        "--dot-aspect 2:1 --height 20 --dither bayer4",
        "--packed",
        "--packed --dither none",
        "--packed --threshold local",
        "--header '' --dither none",
        "--header 'a longer header, with spaces: é' --dither none",
        "--width 50 --rotate 90 --gamma 1.8 --dither atkinson --serpentine --invert",
        "--normalize --threshold auto",
        "--normalize --threshold local=31 --invert",
        "--levels 30:220 --contrast 20 --brightness -10 --gamma 1.2 --dot-gain 10 --dither stucki --serpentine "
        "--strength 80 --packed",
        "--linear --dither blue-noise --invert --flip vertical",
        "--width 80 --height 40 --pad --background black --dither halftone --cell 8 --rotate 270",
        "--dot-aspect 3:2 --height 40 --dither sierra-2 --serpentine --packed --flip horizontal",
        "--width 90 --height 90 --pad --rotate 180 --dither burkes --contrast -20",
    ]
)

# Every picture through a few of them: how each kind of picture becomes grey.
EVERY_PICTURE = [
    "",
    "--dither none",
    "--dither atkinson --serpentine",
    "--dither ordered",
    "--threshold auto",
    "--threshold local=3",
    "--width 50 --height 20 --pad --background black",
    "--rotate 90 --packed",
]

EXTRA = (
    [(p, f"--background black --dither {m}") for p in TRANSPARENT for m in ("none", "floyd-steinberg")]
    + [(p, "--background black --invert --dither none") for p in TRANSPARENT]
    + [("turned6-31x17.png", "--no-orientation"), ("turned6-31x17.png", "--no-orientation --rotate 90"),
       ("turned6-31x17.png", "--width 40 --flip vertical")]
)


def cases():
    every = [(p, o) for p in (PHOTO, TEXT) for o in EVERY_OPTION]
    every += [(p, o) for p in PICTURES if p not in (PHOTO, TEXT) for o in EVERY_PICTURE]
    every += EXTRA
    out = []
    for picture, options in every:
        words = shlex.split(options)
        if "--header" not in words:
            words = HEADER + words
        out.append((picture, words))
    return out


def encode(tool, pictures, picture, words, scratch, n):
    """The SHA-256 of what TOOL writes, or why it wrote nothing."""
    out = os.path.join(scratch, f"case{n}.zbm")
    run = subprocess.run([tool, "encode", os.path.join(pictures, picture), "-o", out] + words,
                         stdin=subprocess.DEVNULL, capture_output=True, check=False)
    if run.returncode != 0:
        return None, f"exit {run.returncode}: {run.stderr.decode(errors='replace').strip()}"
    with open(out, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    os.remove(out)
    return digest, None


def run_all(tool, pictures, todo):
    with tempfile.TemporaryDirectory(prefix="golden-bytes-") as scratch, \
         concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        jobs = [pool.submit(encode, tool, pictures, picture, words, scratch, n)
                for n, (picture, words) in enumerate(todo)]
        return [job.result() for job in jobs]


def read_table(path):
    rows = []
    for number, line in enumerate(pathlib.Path(path).read_text(encoding="utf-8").splitlines(), 1):
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) != 3 or len(fields[2]) != 64:
            sys.exit(f"{path}:{number}: not picture<TAB>options<TAB>sha256: {line!r}")
        rows.append((fields[0], shlex.split(fields[1]), fields[2]))
    return rows


def check(tool, table, pictures):
    rows = read_table(table)
    if not rows:
        sys.exit(f"{table}: no cases")
    results = run_all(tool, pictures, [(p, w) for p, w, _ in rows])
    wrong = 0
    for (picture, words, expected), (got, failure) in zip(rows, results):
        if got != expected:
            wrong += 1
            print(f"DIFFERS: {picture} {shlex.join(words)}\n  expected {expected}\n  got      {got or failure}")
    print(f"golden bytes: {len(rows)} cases, {wrong} differ")
    return 1 if wrong else 0


def record(tool, table, pictures):
    todo = cases()
    results = run_all(tool, pictures, todo)
    failed = [(p, w, why) for (p, w), (_, why) in zip(todo, results) if why]
    for picture, words, why in failed:
        print(f"FAILED: {picture} {shlex.join(words)}: {why}")
    if failed:
        return 1
    before = {(p, shlex.join(w)): h for p, w, h in read_table(table)} if os.path.exists(table) else {}
    version = subprocess.run([tool, "--version"], capture_output=True, text=True, check=True).stdout.strip()
    lines = ["# SPDX-License-Identifier: MIT",
             f"# Recorded by golden_bytes.py record from {version}; never again but for a",
             "# change of bytes that is meant (see golden_bytes.py).",
             "# picture<TAB>options after `encode PICTURE -o OUT`<TAB>SHA-256 of OUT"]
    now = {}
    for (picture, words), (digest, _) in zip(todo, results):
        now[(picture, shlex.join(words))] = digest
        lines.append(f"{picture}\t{shlex.join(words)}\t{digest}")
    pathlib.Path(table).write_text("\n".join(lines) + "\n", encoding="utf-8")
    changed = sum(1 for key, digest in now.items() if before.get(key, digest) != digest)
    print(f"{table}: {len(now)} cases; {changed} hashes changed, {len(now.keys() - before.keys())} cases new, "
          f"{len(before.keys() - now.keys())} gone")
    return 0


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("check", "record"):
        sys.exit(__doc__)
    command, tool, table, pictures = sys.argv[1:]
    return (check if command == "check" else record)(tool, table, pictures)


if __name__ == "__main__":
    sys.exit(main())
