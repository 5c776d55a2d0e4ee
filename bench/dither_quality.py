#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""How true each dithering method keeps the tone: figures, never a test.

A 0-255 ramp (1024 x 256, grey level round(255 x / 1023) in column x,
the same in every row) is dithered by each method of the tool, and by
netpbm's pamditherbw and ImageMagick's convert for the methods they share.
Both the black pixels and the ramp's darkness, (255 - level) / 255, are
averaged over a 16 x 16 box about every pixel at least 8 from the edges;
the figure is the largest difference between the two, in points of
percent, with the mean difference beside it. Stored levels: no gamma is
undone before dithering (netpbm's pamditherbw dithers linear light, so it
reads darker than the stored levels ask). pamditherbw's error diffusion
starts from random errors: its seed is fixed, so that runs agree.

With --linear, the tool dithers linear light (its --linear) and the ramp's
darkness is taken in linear light too, 1 - L(level) with L the sRGB
transfer undone; pamditherbw, which dithers linear light always (by the
BT.709 transfer), is set beside it, and ImageMagick, which does not, is not.

Usage: dither_quality.py --tool PATH [--dir DIR] [--linear]
"""
import argparse
import os
import shutil
import subprocess
import sys

WIDTH, HEIGHT, BOX = 1024, 256, 16


def level(x):
    return (255 * x * 2 + 1023) // (2 * 1023)


def write_ramp(path):
    row = bytes(level(x) for x in range(WIDTH))
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (WIDTH, HEIGHT) + row * HEIGHT)


def read_pbm(path):
    """Black pixels (1) of a raw PBM, as a list of rows."""
    data = open(path, "rb").read()
    fields, at = [], 0
    while len(fields) < 3:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1
    if fields[0] != b"P4":
        raise ValueError(f"{path}: not a raw PBM")
    w, h = int(fields[1]), int(fields[2])
    stride = (w + 7) // 8
    return [[data[at + y * stride + x // 8] >> (7 - x % 8) & 1 for x in range(w)] for y in range(h)]


def box_sums(grid):
    """Sums over every BOX x BOX window, by a summed-area table."""
    h, w = len(grid), len(grid[0])
    table = [[0] * (w + 1) for _ in range(h + 1)]
    for y in range(h):
        run = 0
        for x in range(w):
            run += grid[y][x]
            table[y + 1][x + 1] = table[y][x + 1] + run
    return [[table[y + BOX][x + BOX] - table[y][x + BOX] - table[y + BOX][x] + table[y][x]
             for x in range(w - BOX + 1)] for y in range(h - BOX + 1)]


def linear(v):
    """A stored sRGB level (0 to 1) as linear light."""
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4


def figures(black, in_linear=False):
    if len(black) != HEIGHT or len(black[0]) != WIDTH:
        raise ValueError("the output is not the ramp's size")
    shade = (lambda v: 1 - linear(v / 255)) if in_linear else (lambda v: (255 - v) / 255)
    darkness = [[shade(level(x)) for x in range(WIDTH)] for _ in range(BOX)]
    want = box_sums(darkness)[0]  # every row alike
    got = box_sums(black)
    area = BOX * BOX
    worst = total = 0.0
    count = 0
    for row in got:
        for x, s in enumerate(row):
            d = abs(s - want[x]) / area
            worst = max(worst, d)
            total += d
            count += 1
    return 100 * worst, 100 * total / count


def run(command, what):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise RuntimeError(f"{what}: {result.stderr.decode(errors='replace').strip()}")
    return result.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--dir", default="dither-quality-run")
    parser.add_argument("--linear", action="store_true")
    args = parser.parse_args()
    tone = ["--linear"] if args.linear else []
    os.makedirs(args.dir, exist_ok=True)
    ramp = os.path.join(args.dir, "ramp.pgm")
    write_ramp(ramp)
    out = os.path.join(args.dir, "out.pbm")
    bitmap = os.path.join(args.dir, "out.zbm")

    # The methods, from the tool's own help (its one table of them).
    help_text = run([args.tool, "help", "encode"], "help").decode()
    names = help_text.split("--dither METHOD:{", 1)[1].split("}", 1)[0].split(",")

    # The peers' methods that are the same as ours.
    pamditherbw = shutil.which("pamditherbw", path="/usr/bin")
    convert = shutil.which("convert-im6.q16", path="/usr/bin") or shutil.which("convert", path="/usr/bin")
    netpbm = {"floyd-steinberg": ["-floyd", "-randomseed=1"], "atkinson": ["-atkinson", "-randomseed=1"],
              "ordered": ["-dither8"]}
    magick = {"floyd-steinberg": ["-dither", "FloydSteinberg", "-remap", "pattern:gray50"],
              "ordered": ["-ordered-dither", "o8x8"], "bayer2": ["-ordered-dither", "o2x2"],
              "bayer4": ["-ordered-dither", "o4x4"], "halftone": ["-ordered-dither", "h6x6a"],
              "none": ["-threshold", "50%"]}

    print(f"Tone on a 0-255 ramp ({WIDTH} x {HEIGHT}), after a {BOX} x {BOX} box blur: the largest and the mean")
    print("difference from the ramp's darkness, in points of percent (%s)\n" %
          ("linear light: the tool with --linear" if args.linear else "stored levels"))
    print("| method | zorvek-bitmap | zorvek-bitmap --serpentine | pamditherbw | ImageMagick |")
    print("|---|---|---|---|---|")
    for name in names:
        cells = []
        for extra in ([], ["--serpentine"]):
            if extra and name not in ("floyd-steinberg", "atkinson", "jarvis", "stucki", "burkes", "sierra",
                                      "sierra-2", "sierra-lite"):
                cells.append("")
                continue
            run([args.tool, "-f", "-q", "encode", ramp, "-o", bitmap, "--dither", name] + extra + tone, name)
            run([args.tool, "-f", "-q", "render", bitmap, "-o", out], name)
            cells.append("%.1f / %.2f" % figures(read_pbm(out), args.linear))
        if pamditherbw and name in netpbm:
            pam = run([pamditherbw] + netpbm[name] + [ramp], "pamditherbw " + name)
            with open(out, "wb") as f:
                f.write(subprocess.run(["/usr/bin/pamtopnm"], input=pam, stdout=subprocess.PIPE, check=True).stdout)
            cells.append("%.1f / %.2f" % figures(read_pbm(out), args.linear))
        else:
            cells.append("")
        if convert and name in magick and not args.linear:
            run([convert, ramp] + magick[name] + ["-type", "bilevel", out], "convert " + name)
            cells.append("%.1f / %.2f" % figures(read_pbm(out)))
        else:
            cells.append("")
        print(f"| `{name}` | " + " | ".join(cells) + " |")
    if not pamditherbw or not convert:
        print("\n(pamditherbw or ImageMagick's convert missing: install netpbm and imagemagick)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
