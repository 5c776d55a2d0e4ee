#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Drives the real zorvek-bitmap program: its main paths, and its must-fail
# cases with their exit codes, messages and the files they leave behind.
#
# Usage: cli_test.sh GROUP TOOL HOST LIBRARY EXAMPLES
#   GROUP    usage | convert | encode | failures | streams | permissions | forms | habits | docs
#            | pictures | scaling | batch | placement | signals | preview | memory
#   docs also takes MANPAGE COMPLETION: the built manual page and the completion script
#   HOST     the example host program, which converts through the library
#   LIBRARY  the shared library it loads
set -uo pipefail
group=$1 tool=$2 host=$3 library=$4 examples=$5 manpage=${6:-} completion=${7:-}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
chmod 755 "$dir"  # an unprivileged child works in it too
cd "$dir" || exit 1
checks=0 failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# run CODE CMD...: runs CMD with stdout in ./out and stderr in ./err, and
# checks its exit code.
run() {
  local want=$1
  shift
  checks=$((checks + 1))
  "$@" >out 2>err
  local got=$?
  if [ "$got" -ne "$want" ]; then
    fail "'$*' exited $got, expected $want; stderr: $(cat err)"
    return 1
  fi
}

# fails CODE MESSAGE CMD...: CMD must exit with CODE, write nothing to
# stdout, and print MESSAGE; a failure or a usage error prints just that one line.
fails() {
  local want=$1 message=$2
  shift 2
  run "$want" "$@" || return 0
  grep -qF -- "$message" err || fail "'$*': stderr lacks '$message': $(cat err)"
  [ -s out ] && fail "'$*' wrote to stdout: $(head -c 200 out)"
  if [ "$want" -ne 0 ] && [ "$(wc -l <err)" -ne 1 ]; then fail "'$*' printed more than one line: $(cat err)"; fi
}

# same FILE EXPECTED: the two files hold the same bytes.
same() {
  checks=$((checks + 1))
  cmp -s "$1" "$2" || fail "$1 differs from $2: $(cmp "$1" "$2" 2>&1)"
}

# no_file PATH...: nothing exists there.
no_file() {
  for path in "$@"; do
    checks=$((checks + 1))
    [ -e "$path" ] || [ -L "$path" ] && fail "$path exists"
  done
  return 0
}

# no_leftovers: no temporary file of the tool remains in the current directory.
no_leftovers() {
  checks=$((checks + 1))
  local left
  left=$(find . -name '.*.??????' -o -name '.zbm-*.tmp' 2>/dev/null)
  [ -z "$left" ] || fail "temporary files left behind: $left"
}

# has_line FILE LINE: FILE holds LINE exactly.
has_line() {
  checks=$((checks + 1))
  grep -qxF -- "$2" "$1" || fail "$1 lacks the line '$2': $(cat "$1")"
}

# A 13 x 3 picture, rows without padding: 1111111111111 1000000000001
# 1010101010101 are the bits FF FC 00 6A AA (the last 1 bit is padding).
make_small_pbm() {
  printf 'P1\n# a comment\n13 3\n1111111111111\n1 0 0 0 0 0 0 0 0 0 0 0 1\n1010101010101\n' >small.pbm
}

# A 13 x 8 and a 16 x 5 picture as raw PBM, whose row padding is 0 as a
# writer leaves it.
make_round_trip_pbms() {
  printf 'P4\n13 8\n\xFF\xF8\x80\x08\xAA\xA8\x00\x00\x55\x50\xF0\xF8\x0F\x00\xFF\xF8' >w13.pbm
  printf 'P4\n16 5\n\x00\x00\xFF\xFF\x12\x34\xFF\x00\x00\xFF' >w16.pbm
}

group_usage() {
  local args command
  # Alone: the commands, a line each, on stderr, as wrong usage.
  run 2 "$tool" && {
    [ -s out ] && fail "the bare tool wrote to stdout"
    for command in convert encode render info help; do
      grep -qE "^  $command +[A-Z]" err || fail "the bare tool does not list $command: $(cat err)"
    done
  }
  for args in "-q" "-f -q"; do
    fails 2 "zorvek-bitmap: a command is required: convert, encode, render, info or help; see zorvek-bitmap --help" "$tool" $args
  done
  fails 2 "zorvek-bitmap: unknown command 'paint'; the commands are convert, encode, render, info and help" "$tool" -q paint
  fails 2 "unknown command 'frobnicate'; the commands are convert, encode, render, info and help" "$tool" frobnicate
  fails 2 "zorvek-bitmap: unknown option '--frobnicate'; see zorvek-bitmap info --help" "$tool" --frobnicate info b
  fails 2 "zorvek-bitmap: unknown option '-x'; see zorvek-bitmap encode --help" "$tool" encode i -x
  fails 2 "zorvek-bitmap: unexpected argument 'extra'; see zorvek-bitmap convert --help" "$tool" convert w extra -o b --size 1 1
  fails 2 "zorvek-bitmap: --size: give FIRST SECOND (two numbers) or FIRSTxSECOND; see zorvek-bitmap convert --help" "$tool" convert w -o b --size 1 2 3
  # The top help holds the explanation once; each command's usage reads the
  # same under help COMMAND and COMMAND --help, without it.
  run 0 "$tool" --help && has_line out "Images: a bitmap's first_size is the width in pixels and second_size the"
  run 0 "$tool" help && {
    has_line out "Images: a bitmap's first_size is the width in pixels and second_size the"
    for command in convert encode render info help; do grep -qE "^  $command +[A-Z]" out || fail "help does not list $command"; done
  }
  for command in convert encode render info help; do
    run 0 "$tool" help $command && cp out help.txt
    run 0 "$tool" $command --help && same out help.txt
    grep -q "^Usage: zorvek-bitmap $command " help.txt || fail "help $command: no usage line: $(head -3 help.txt)"
    grep -q "^Images:" help.txt && fail "help $command repeats the long explanation"
  done
  run 0 "$tool" encode --help && grep -q -- "--threshold" out || fail "encode --help lacks --threshold"
  fails 2 "unknown command 'paint'" "$tool" help paint
  local flag
  for flag in --version -V; do
    run 0 "$tool" $flag && { grep -qE '^zorvek-bitmap [0-9]+\.[0-9]+\.[0-9]+$' out || fail "version: $(cat out)"; }
  done
  # Numbers: out of range, and words where a number belongs.
  fails 2 "zorvek-bitmap: --size is required; see zorvek-bitmap convert --help" "$tool" convert w -o b
  fails 2 "--size: 70000 is out of range: 0 to 65535" "$tool" convert w -o b --size 1 70000
  fails 2 "--size: 'ten' is not a number" "$tool" convert w -o b --size ten 1
  fails 2 "zorvek-bitmap: --size: give FIRST SECOND (two numbers) or FIRSTxSECOND; see zorvek-bitmap convert --help" "$tool" convert w -o b --size 1
  fails 2 "zorvek-bitmap: WORKFILE is required; see zorvek-bitmap convert --help" "$tool" convert --size 1 1 -o b
  fails 2 "--threshold: 300 is out of range: 0 to 256" "$tool" encode i -o b --threshold 300
  fails 2 "--threshold: 'half' is not a number" "$tool" encode i -o b --threshold half
  fails 2 "--scale: 0 is out of range: 1 to 64" "$tool" render b -o p.png --scale 0
  fails 2 "--scale: '2x' is not a number" "$tool" render b -o p.png --scale 2x
  # Strictly digits: no space, no sign, however strtol would have read them.
  local number
  for number in " 5" "+5" "5 " "-5" "0x10" ""; do
    fails 2 "--width: '$number' is not a number" "$tool" encode i -o b --width "$number"
  done
  fails 2 "--width: 99999999999999999999 is out of range: 1 to 65535" "$tool" encode i -o b --width 99999999999999999999
  fails 2 "--serpentine applies only to error diffusion, not ordered" "$tool" encode i -o b --dither ordered --serpentine
  fails 2 "--strength applies only to error diffusion, not none" "$tool" encode i -o b --dither none --strength 50
  fails 2 "--strength applies only to error diffusion, not none" "$tool" encode i -o b --threshold 100 --strength 50
  fails 2 "--strength: 101 is out of range: 0 to 100" "$tool" encode i -o b --strength 101
  fails 2 "--cell applies only with --dither halftone" "$tool" encode i -o b --cell 8
  fails 2 "--cell: 7 is not even" "$tool" encode i -o b --dither halftone --cell 7
  fails 2 "--cell: 2 is out of range: 4 to 64" "$tool" encode i -o b --dither halftone --cell 2
  fails 2 "zorvek-bitmap: --dither: 'sierra-3' is not one of floyd-steinberg, atkinson, jarvis, stucki, burkes, sierra, sierra-2, sierra-lite, ordered, bayer2, bayer4, bayer16, halftone, blue-noise or none; see zorvek-bitmap encode --help" "$tool" encode i -o b --dither sierra-3
  # The tone's and the thresholds' values: signs only where a value moves either way.
  local option message
  while IFS='|' read -r option message; do
    # shellcheck disable=SC2086
    fails 2 "zorvek-bitmap: $message" "$tool" encode i -o b $option
  done <<'CASES'
--threshold 255 --dither atkinson|--threshold: 255 is out of range: 1 to 254 beside --dither atkinson
--threshold half|--threshold: 'half' is not a number, auto or local[=WINDOW]
--threshold local=2|--threshold local=WINDOW: 2 is out of range: 3 to 255
--threshold local=w|--threshold local=WINDOW: 'w' is not a number
--threshold local --dither ordered|--threshold local draws black and white itself: give it no --dither
--brightness 300|--brightness: 300 is out of range: -255 to 255
--contrast +101|--contrast: +101 is out of range: -100 to 100
--dot-gain +5|--dot-gain: '+5' is not a number
--dot-gain 51|--dot-gain: 51 is out of range: 0 to 50
--gamma 0|--gamma: 0 is out of range: 0.1 to 10
--gamma 1e2|--gamma: '1e2' is not a number
--gamma -2|--gamma: '-2' is not a number
--levels 200:50|--levels: BLACK must be below WHITE
--levels 20|--levels: '20' is not BLACK:WHITE
--levels 0:256|--levels: 256 is out of range: 0 to 255
--dot-aspect 1:0|--dot-aspect: 0 is out of range: 1 to 100
--dot-aspect 2x1|--dot-aspect: '2x1' is not X:Y
--options bogus=1|--options: 'bogus' is not a drawing option
--options serpentine=1|--options: serpentine is a switch: it takes no value
--options width=0|--options: width: 0 is out of range: 1 to 65535
--options width=0 --width 5 --height 0|--height: 0 is out of range: 1 to 65535
--options dither=ordered --serpentine|--serpentine applies only to error diffusion, not ordered
--form packed --packed|--form excludes --packed
CASES
  fails 2 "zorvek-bitmap: --form: 'bogus' is not one of plain, packed or auto; see zorvek-bitmap info --help" "$tool" info b --form bogus
  fails 2 "p.gif: cannot tell the picture format; name it .png or .pbm, or give --format" "$tool" render b -o p.gif
  fails 2 "the header line cannot hold a line feed" "$tool" encode i -o b --header "$(printf 'a\nb')"
  fails 2 "cannot both go to standard output" "$tool" encode i -o - --work -
  # --size as FIRSTxSECOND too, never taking a file name.
  printf 'h\n00FF' >s.temp
  run 0 "$tool" convert s.temp -o two.zbm --size 16 1
  run 0 "$tool" convert s.temp -o by.zbm --size 16x1 && same by.zbm two.zbm
  run 0 "$tool" convert -f s.temp -o by.zbm --size=16x1 && same by.zbm two.zbm
  fails 2 "--size: 's.temp' is not a number" "$tool" convert s.temp --size 16 s.temp -o x.zbm
  fails 2 "--size: '16y1' is not a number" "$tool" convert s.temp -o x.zbm --size 16y1 2
  rm -f s.temp two.zbm by.zbm
  # A bitmap file named like a picture is written, with a warning.
  run 0 "$tool" encode "$examples/logo.png" -o logo.png &&
    has_line err "zorvek-bitmap: warning: logo.png: a bitmap file is written there, not a picture; bitmap files are named .zbm"
  rm -f logo.png
  # A picture from a terminal is refused, as compressors refuse one.
  if command -v script >/dev/null; then
    script -qec "$tool encode - -o t.zbm" /dev/null >out 2>&1
    checks=$((checks + 1))
    grep -q "standard input is a terminal" out || fail "encode - from a terminal: $(cat out)"
    no_file t.zbm
  fi
  no_leftovers
}

# The tool converts as the library does through its exported functions:
# the example host loads the library and converts each work file as "temp".
group_convert() {
  printf 'HDR\n0123456789ABCDEF' >hdr.temp
  printf 'x\n123af' >odd.temp
  printf 'no line feed' >nolf.temp
  : >empty.temp
  printf 'crlf\r\n00FF\r\nAB\r\n' >crlf.temp
  {
    printf 'runs\n'
    head -c 140000 /dev/zero | tr '\0' '0'  # 70000 zero bytes: a run over 65535
    head -c 4000 /dev/zero | tr '\0' 'F'
    printf '12'
  } >runs.temp
  local work first second
  while read -r work first second; do
    mkdir -p lib && (cd lib && "$host" "$work" "$first" "$second" "$library" >/dev/null) || fail "host failed on $work"
    run 0 "$tool" convert -f "$work" -o tool.plain.zbm --size "$first" "$second" && same tool.plain.zbm lib/plain.zbm
    run 0 "$tool" convert -f "$work" -o tool.packed.zbm --size "$first" "$second" --packed &&
      same tool.packed.zbm lib/packed.zbm
    rm -rf lib
  done <<CASES
$examples/hello.temp 64 12
$dir/hdr.temp 258 772
$dir/odd.temp 24 1
$dir/nolf.temp 16 16
$dir/empty.temp 0 0
$dir/crlf.temp 16 2
$dir/runs.temp 512 1200
CASES
  run 0 "$tool" convert - -o - --size 258 772 --packed <hdr.temp && {
    "$tool" convert hdr.temp -o expected.zbm --size 258 772 --packed
    same out expected.zbm
  }
  # Text the conversion takes, but not as a person might expect: each fault
  # warned of once, with where it is, converted all the same (the loop above
  # covers the bytes). Work file, sizes and form, then one warning it gives.
  printf 'h\n00FF\n' >lf.temp
  printf 'h\n00FF' >short.temp
  local sizes form warning
  while IFS='|' read -r work sizes form warning; do
    # shellcheck disable=SC2086 # sizes and form are words
    run 0 "$tool" convert -f "$work" -o warned.zbm --size $sizes $form &&
      has_line err "zorvek-bitmap: warning: $work: $warning"
    run 0 "$tool" convert -f -q "$work" -o warned.zbm --size $sizes $form && { [ -s err ] && fail "-q left a warning: $(cat err)"; }
  done <<'CASES'
odd.temp|24 1||2 lowercase letters a-f, first at offset 5 (0x61 'a'): not read as hexadecimal digits; they decode by their low four bits, and the picture will be wrong
odd.temp|24 1||the image text has an odd number of characters (5): the last byte is made from the lone character at offset 6 and what the pair buffer still holds
crlf.temp|16 2||the header line ends in CR LF (offset 4): the CR stays in the header line
crlf.temp|16 2||2 line break bytes inside the image text, first at offset 10 (0x0D): each is read as a character of a pair (LF as A, CR as D), which shifts every pair after it
crlf.temp|16 2||the image text ends in a line break, which is converted as one more byte of image
nolf.temp|16 16||the work file holds no line feed: all of it (12 bytes) became the header line, and the image is empty
short.temp|32 1||the image text holds 2 pairs; a 32 x 1 image needs 4: the plain body holds only those
short.temp|32 1|--packed|the image text holds 2 pairs; a 32 x 1 image needs 4: the packed body fills the other 2 blank
lf.temp|8 2||the image text ends in a line break, which is converted as one more byte of image
CASES
  run 0 "$tool" convert -f odd.temp -o odd.zbm --size 24 1 &&
    { [ "$(grep -c 'lowercase' err)" -eq 1 ] || fail "a fault warned of more than once: $(cat err)"; }
  run 0 "$tool" convert -f lf.temp -o lf.zbm --size 8 2 &&
    { [ "$(wc -l <err)" -eq 1 ] || fail "a final line break alone is more than one warning: $(cat err)"; }
  run 0 "$tool" convert "$examples/hello.temp" -o hello.zbm --size 64 12 && { [ -s err ] && fail "warned of a clean work file: $(cat err)"; }
  rm -f odd.zbm
  # An existing output is kept without -f, and replaced whole with it,
  # keeping its permissions.
  printf 'an older and much longer file than the bitmap' >old.zbm && chmod 640 old.zbm
  cp old.zbm older.zbm
  "$tool" convert hdr.temp -o fresh.zbm --size 1 2
  fails 1 "zorvek-bitmap: old.zbm: already exists; give -f (--force) to replace it" "$tool" convert hdr.temp -o old.zbm --size 1 2
  same old.zbm older.zbm
  run 0 "$tool" convert --force hdr.temp -o old.zbm --size 1 2 && same old.zbm fresh.zbm
  checks=$((checks + 1))
  [ "$(stat -c %a old.zbm)" = 640 ] || fail "old.zbm lost its permissions: $(stat -c %a old.zbm)"
  # Through a link, the file it names is replaced and the link stays.
  ln -s fresh.zbm link.zbm
  run 0 "$tool" -f convert odd.temp -o link.zbm --size 24 1
  checks=$((checks + 1))
  [ -L link.zbm ] || fail "link.zbm is no longer a link"
  "$tool" convert odd.temp -o odd.zbm --size 24 1 && same fresh.zbm odd.zbm
  no_leftovers
}

group_encode() {
  make_small_pbm
  # The image convention, byte for byte: header line, 0xFD, width 13 and
  # height 3 little-endian, then the 39 bits of the rows.
  printf 'small.pbm\n\xFD\x0D\x00\x03\x00\xFF\xFC\x00\x6A\xAA' >expected.plain
  printf 'small.pbm\n\xFD\x0D\x00\x03\x00\xFF\x01\xFC\x00\x01\x6A' >expected.packed
  run 0 "$tool" encode small.pbm -o small.zbm --work small.temp && same small.zbm expected.plain
  printf 'small.pbm\nFFCF00A6AA' >expected.temp && same small.temp expected.temp
  # 39 pixels: the packed body covers 4 bytes and cannot keep the last 7.
  run 0 "$tool" encode small.pbm -o small.packed.zbm --packed && same small.packed.zbm expected.packed
  has_line err "zorvek-bitmap: warning: small.pbm: 13 x 3 is not a multiple of 8 pixels; the packed form keeps the first 32 and drops 4 black pixel(s) after them"
  # The library's options text, whole: its words stand under the flags
  # given beside it, a later word over an earlier one.
  run 0 "$tool" encode "$examples/logo.png" -o flags.zbm --dither jarvis --invert --width 40 &&
    run 0 "$tool" encode "$examples/logo.png" -o text.zbm --options "dither=atkinson width=40
# a profile
invert dither=stucki" --dither jarvis && same text.zbm flags.zbm
  run 0 "$tool" encode "$examples/logo.png" -o auto.zbm --form auto --dither none &&
    run 0 "$tool" info --check auto.zbm && grep -q 'packed' out || fail "--form auto did not pack the logo: $(cat out)"
  run 0 "$tool" encode small.pbm -o titled.zbm --header "title line" && {
    head -c 11 titled.zbm >titled.head
    printf 'title line\n' >expected.head
    same titled.head expected.head
  }

  # The threshold and --invert, on grey levels 0 50 100 127 128 150 200 255.
  printf 'P2 8 1 255 0 50 100 127 128 150 200 255\n' >grey.pgm
  local options byte
  while read -r byte options; do
    # shellcheck disable=SC2086
    run 0 "$tool" encode -f grey.pgm -o grey.zbm --header g $options && {
      printf "g\n\xFD\x08\x00\x01\x00\x$byte" >expected.grey
      same grey.zbm expected.grey
    }
  done <<CASES
F0 --dither none
FC --threshold 151
00 --threshold 0
FF --threshold 256
0F --invert --dither none
E0 --levels 50:200 --dither none
C0 --brightness +40 --dither none
FC --brightness -40 --dither none
00 --contrast -100 --dither none
FF --contrast -100 --threshold 129
C0 --gamma 2 --dither none
FC --linear --dither none
C0 --dot-gain 20 --dither none
E0 --threshold auto
1F --threshold auto --invert
F0 --normalize --threshold 128
E0 --threshold local
CASES

  # Round trips, pixel for pixel, in both forms, for widths that are and are
  # not multiples of 8 (13 x 8 and 16 x 5 hold whole bytes).
  make_round_trip_pbms
  local picture form
  for picture in w13 w16; do
    for form in plain packed; do
      local flag=""
      [ $form = packed ] && flag=--packed
      run 0 "$tool" encode $picture.pbm -o $picture.$form.zbm $flag || continue
      run 0 "$tool" render $picture.$form.zbm -o $picture.$form.pbm --form $form && same $picture.$form.pbm $picture.pbm
    done
  done

  # info, for both forms and a form given.
  run 0 "$tool" info small.packed.zbm --form packed && {
    has_line out "header line: \"small.pbm\" + LF, 10 bytes"
    has_line out "first size:  13 (width in pixels)"
    has_line out "second size: 3 (height in pixels)"
    has_line out "form:        packed (given)"
    has_line out "body:        6 bytes from offset 15"
    has_line out "count:       4 bytes (13 x 3 / 8)"
    has_line out "records:     2 literal, 2 short run, 0 long run"
    has_line out "packing:     4 image bytes in 6 body bytes, ratio 0.67"
    has_line out "pixels:      39, 32 in the body, the rest white"
  }
  run 0 "$tool" info small.packed.zbm --form plain && has_line out "form:        plain (given)"
  run 0 "$tool" info small.zbm && has_line out "pixels:      39, all in the body"
  "$tool" convert "$examples/hello.temp" -o hello.packed.zbm --size 64 12 --packed
  run 0 "$tool" info hello.packed.zbm && has_line out "header line: \"ZorvekBitmap example 64x12\" + LF, 27 bytes"

  # render: --scale repeats pixels both ways; PNG by extension.
  run 0 "$tool" render small.zbm -o big.pbm --scale 3 && {
    head -c 8 big.pbm >big.head
    printf 'P4\n39 9\n' >expected.head
    same big.head expected.head
  }
  run 0 "$tool" render small.zbm -o small.PNG && {
    head -c 8 small.PNG | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a' || fail "small.PNG is not a PNG"
  }
  # A plain body shorter than the image: drawn, with a warning.
  printf 'short\n\xFD\x10\x00\x02\x00\xAB' >short.zbm
  run 0 "$tool" render short.zbm -o short.pbm --form plain &&
    has_line err "zorvek-bitmap: warning: short.zbm: the body holds 8 of the 16 x 2 pixels; the rest are drawn white"
  no_leftovers
}

group_failures() {
  make_small_pbm
  printf 'HDR\n0123' >work.temp
  printf 'keep me' >existing.zbm
  mkdir adir

  # Inputs that are not there, or are not files.
  fails 1 "zorvek-bitmap: missing.temp: cannot open: No such file or directory" "$tool" convert missing.temp -o out.zbm --size 8 1
  no_file out.zbm
  fails 1 "zorvek-bitmap: adir: is a directory" "$tool" convert adir -o out.zbm --size 8 1
  fails 1 "zorvek-bitmap: adir: is a directory" "$tool" info adir
  fails 1 "zorvek-bitmap: missing.png: cannot open: No such file or directory" "$tool" encode missing.png -o out.zbm
  # Outputs that cannot be made.
  fails 1 "zorvek-bitmap: adir: is a directory" "$tool" convert work.temp -o adir --size 8 1
  fails 1 "zorvek-bitmap: nowhere/out.zbm: cannot create a file in nowhere: No such file or directory" \
    "$tool" convert work.temp -o nowhere/out.zbm --size 8 1
  fails 1 "zorvek-bitmap: ./work.temp: is the work file itself; write elsewhere" "$tool" convert work.temp -o ./work.temp --size 8 1
  printf 'HDR\n0123' >expected.temp && same work.temp expected.temp
  fails 1 "zorvek-bitmap: small.pbm: is the image itself; write elsewhere" "$tool" encode small.pbm -o small.pbm
  # A path whose file cannot be looked up might be the input: refused, as the library refuses it.
  ln -s loop loop
  fails 1 "zorvek-bitmap: loop: cannot be told apart from the work file; write elsewhere" \
    "$tool" -f convert work.temp -o loop --size 8 1
  [ -L loop ] || fail "the loop of links was written over"

  # Files that are not images, or too large for a bitmap.
  printf 'just some text\n' >text.png
  fails 1 "zorvek-bitmap: text.png: not a picture format zorvek-bitmap knows (it reads $formats_read)" "$tool" -f encode text.png -o existing.zbm
  printf 'P4\n70000 1\n' >wide.pbm
  fails 1 "zorvek-bitmap: wide.pbm: the image is 70000 x 1 pixels; a bitmap holds at most 65535 in each dimension" \
    "$tool" -f encode wide.pbm -o existing.zbm
  printf 'P5\n4 2\n255\n\x00\x01\x02' >cut.pgm
  fails 1 "zorvek-bitmap: cut.pgm: not a valid P5 image: the data ends in row 1 of 2" "$tool" -f encode cut.pgm -o existing.zbm
  "$tool" encode small.pbm -o small.zbm && "$tool" render small.zbm -o small.png
  head -c 60 small.png >cut.png
  fails 1 "zorvek-bitmap: cut.png: not a valid PNG image:" "$tool" -f encode cut.png -o existing.zbm
  # A wrong zlib checksum, every chunk's CRC right: the pass that only
  # counts levels leaves the checksum to the pass that draws, which refuses.
  python3 - "$examples/logo.png" badsum.png <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
chunks, at = [], 8
while at < len(data):
    size, kind = struct.unpack(">I4s", data[at:at + 8])
    chunks.append((kind, bytearray(data[at + 8:at + 8 + size])))
    at += 12 + size
[c for c in chunks if c[0] == b"IDAT"][-1][1][-1] ^= 1
open(sys.argv[2], "wb").write(data[:8] + b"".join(
    struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body)) for kind, body in chunks))
PY
  local passes
  for passes in "" --normalize "--threshold auto"; do
    # shellcheck disable=SC2086
    fails 1 "zorvek-bitmap: badsum.png: not a valid PNG image: IDAT: incorrect data check" \
      "$tool" -f encode badsum.png -o existing.zbm $passes
  done
  printf 'keep me' >expected.zbm && same existing.zbm expected.zbm

  # Bitmap files that are truncated, have no marker, or a packed record cut short.
  printf 'HDR\n\xFD\x08\x00' >truncated.zbm
  fails 1 "zorvek-bitmap: truncated.zbm: truncated: the file ends before the 0xFD marker and the two sizes" \
    "$tool" info truncated.zbm
  printf 'HDR\nX\x08\x00\x01\x00\x12' >nomarker.zbm
  fails 1 "zorvek-bitmap: nomarker.zbm: no 0xFD marker after the header line" "$tool" render nomarker.zbm -o out.png
  no_file out.png
  printf 'HDR\n\xFD\x20\x00\x01\x00\x12\x00' >cutrecord.zbm
  fails 1 "zorvek-bitmap: cutrecord.zbm: a packed record is cut short by the end of the file (at byte 10 of the file)" \
    "$tool" render cutrecord.zbm -o out.png --form packed
  fails 1 "zorvek-bitmap: cutrecord.zbm: a packed record is cut short" "$tool" info cutrecord.zbm --form packed
  printf 'HDR\n\xFD\x00\x00\x05\x00' >empty.zbm
  fails 1 "zorvek-bitmap: empty.zbm: the image is 0 x 5 pixels: nothing to render" "$tool" render empty.zbm -o out.pbm
  no_file out.png out.pbm

  # A full device, reached through a link in this directory: the device
  # receives the bytes (and refuses them); it is never renamed over.
  ln -s /dev/full full.zbm
  fails 1 "zorvek-bitmap: full.zbm: cannot write: No space left on device" "$tool" convert work.temp -o full.zbm --size 8 1
  checks=$((checks + 1))
  [ -L full.zbm ] && [ -c /dev/full ] || fail "the link or the device is gone"

  # Pictures long enough to be read in several batches ahead of the writing:
  # a damaged picture, and a write that fails part-way while rows are still
  # being read, end the run as plainly as ever, with nothing left behind.
  { printf 'P5\n2048 2048\n255\n' && head -c 3686400 /dev/zero; } >cut.pgm
  fails 1 "zorvek-bitmap: cut.pgm: not a valid P5 image: the data ends in row 1801 of 2048" \
    timeout 60 "$tool" encode cut.pgm -o cut.zbm
  { printf 'P5\n2048 2048\n255\n' && head -c 4194304 /dev/zero; } >large.pgm
  fails 1 "zorvek-bitmap: large.zbm: cannot write: File too large" \
    timeout 60 bash -c 'trap "" XFSZ; ulimit -f 100; exec "$0" encode large.pgm -o large.zbm' "$tool"
  # The same failed write, with the picture coming down a pipe that stalls
  # one row into the second batch: the wait for input is called off, and the
  # run ends at once as it did when rows were read one by one.
  mkfifo stalled
  { printf 'P5\n2048 2048\n255\n' && head -c $((513 * 2048)) /dev/zero && exec sleep 60; } >stalled &
  local writer=$!
  fails 1 "zorvek-bitmap: slow.zbm: cannot write: File too large" \
    timeout 10 bash -c 'trap "" XFSZ; ulimit -f 100; exec "$0" encode - -o slow.zbm <stalled' "$tool"
  kill "$writer" 2>/dev/null
  wait "$writer" 2>/dev/null
  rm stalled
  no_file cut.zbm large.zbm slow.zbm
  no_leftovers
}

group_streams() {
  make_small_pbm
  # Standard input and output everywhere a file goes.
  run 0 "$tool" encode - -o - <small.pbm && {
    "$tool" encode small.pbm -o expected.zbm --header stdin
    same out expected.zbm
  }
  cp out small.zbm
  run 0 "$tool" render - -o - --format pbm <small.zbm && {
    "$tool" render small.zbm -o expected.pbm
    same out expected.pbm
  }
  run 0 "$tool" info - <small.zbm && has_line out "file:        standard input"
  run 0 "$tool" encode -f small.pbm -o small.zbm --work - && {
    printf 'small.pbm\nFFCF00A6AA' >expected.temp
    same out expected.temp
  }
  # Messages say which stream failed.
  fails 1 "zorvek-bitmap: standard input: the file is empty: no picture" "$tool" encode - -o out.zbm </dev/null
  checks=$((checks + 1))
  "$tool" convert small.pbm -o - --size 8 1 >/dev/full 2>err && fail "a full standard output went unnoticed"
  grep -qxF "zorvek-bitmap: standard output: cannot write: No space left on device" err || fail "full stdout: $(cat err)"
  no_leftovers
}

# The form rule: a body is drawn in a form only when that form is
# established or given; otherwise the tool refuses and says why.
group_forms() {
  # Plain 16 x 1 "00 02" is also a valid packed body (a run of two 0x00).
  printf 'P\n\xFD\x10\x00\x01\x00\x00\x02' >both.zbm
  fails 1 "zorvek-bitmap: both.zbm: the body reads both as plain and as packed, and the two images differ from image byte 1 (a packed body that saves nothing is as long as a plain one, and the file does not record its form); say which with --form plain or --form packed: encode --packed made it packed" \
    "$tool" render both.zbm -o out.pbm
  no_file out.pbm
  run 0 "$tool" render both.zbm -o plain.pbm --form plain && printf 'P4\n16 1\n\x00\x02' >expected.pbm && same plain.pbm expected.pbm
  run 0 "$tool" render both.zbm -o packed.pbm --form packed && printf 'P4\n16 1\n\x00\x00' >expected.pbm && same packed.pbm expected.pbm
  run 0 "$tool" info both.zbm && {
    has_line out "form:        ambiguous: both readings fit and differ from image byte 1 (a packed body no shorter than its image also reads as plain); give --form plain or --form packed"
    grep -q '^pixels:' out && fail "info claims pixels for an ambiguous body"
  }
  # A packed file (64 x 4: count 32) that lost its last byte: neither reading fits.
  printf 'P\n\xFD\x40\x00\x04\x00\x11\x22\x00\x1E' >whole.zbm
  head -c 10 whole.zbm >cut.zbm
  run 0 "$tool" render whole.zbm -o whole.pbm
  fails 1 "zorvek-bitmap: cut.zbm: the body is neither plain nor packed: plain needs 32 bytes and the body holds 3; packed: a packed record is cut short by the end of the file (at byte 9 of the file)" \
    "$tool" render cut.zbm -o out.pbm
  run 0 "$tool" info cut.zbm && {
    has_line out "form:        damaged: neither reading fits"
    has_line out "plain:       does not fit: the body holds 3 of the 32 bytes"
    has_line out "packed:      does not fit: a packed record is cut short by the end of the file (at byte 9 of the file)"
  }
  # Literals only: both readings give the same image, which is drawn.
  printf 'P\n\xFD\x10\x00\x01\x00\x12\x34' >same.zbm
  run 0 "$tool" render same.zbm -o same.pbm && printf 'P4\n16 1\n\x12\x34' >expected.pbm && same same.pbm expected.pbm
  run 0 "$tool" info same.zbm && has_line out "form:        plain and packed alike (established: both readings give the same image)"
  # Plain with bytes past the image: drawn, and the extra bytes reported.
  printf 'P\n\xFD\x08\x00\x01\x00\x00\x00\x00\x00' >extra.zbm
  run 0 "$tool" render extra.zbm -o extra.pbm &&
    has_line err "zorvek-bitmap: warning: extra.zbm: 3 byte(s) follow the image in the plain body; they are not drawn"
  run 0 "$tool" info extra.zbm && has_line out "plain:       fits, 3 byte(s) past the image"
  run 0 "$tool" -q render -f extra.zbm -o extra.pbm && { [ -s err ] && fail "-q left a warning: $(cat err)"; }
  # Several files: each reported, a failure named, the others still shown.
  fails 1 "zorvek-bitmap: missing.zbm: cannot open: No such file or directory" "$tool" info missing.zbm
  run 1 "$tool" info same.zbm missing.zbm extra.zbm && {
    [ "$(grep -c '^file:' out)" -eq 2 ] || fail "info did not report both readable files: $(cat out)"
    has_line err "zorvek-bitmap: missing.zbm: cannot open: No such file or directory"
  }
  # A dithered photo packs to no fewer bytes than it has: encode says so when
  # it makes the file, and render needs the form it names.
  # (A bilevel picture whose bytes hold lone 0x00 and 0xFF, as dithering makes them.)
  python3 -c 'import random, sys; random.seed(1); sys.stdout.buffer.write(b"P4\n64 48\n" + bytes(random.choice((0, 255, random.randrange(1, 255))) for _ in range(8 * 48)))' >photo.pbm
  run 0 "$tool" encode photo.pbm -o photo.zbm --packed &&
    has_line err "zorvek-bitmap: warning: photo.zbm: the packed body takes $(($(stat -c %s photo.zbm) - 15)) bytes for 384 image bytes, so it also reads as plain, as another image: render and info need --form packed for it; a picture like this one is better written plain"
  fails 1 "the body reads both as plain and as packed" "$tool" render photo.zbm -o photo.png
  run 0 "$tool" render photo.zbm -o photo.png --form packed
  run 0 "$tool" -q encode -f photo.pbm -o photo.zbm --packed && { [ -s err ] && fail "-q left a warning: $(cat err)"; }
  run 0 "$tool" encode -f "$examples/logo.png" -o logo.zbm --packed && { [ -s err ] && fail "warned of a logo that packs: $(cat err)"; }
  # info --check: a line a file, exit 1 unless every form is established.
  run 0 "$tool" info --check same.zbm extra.zbm logo.zbm && {
    has_line out "ok: same.zbm: plain and packed alike"
    has_line out "ok: extra.zbm: plain"
    has_line out "ok: logo.zbm: packed"
  }
  run 1 "$tool" info --check same.zbm both.zbm cut.zbm missing.zbm && {
    [ "$(wc -l <out)" -eq 4 ] || fail "info --check wrote other than a line a file: $(cat out)"
    grep -q '^FAILED: both.zbm: the body reads both' out || fail "--check: no ambiguous line: $(cat out)"
    grep -q '^FAILED: cut.zbm: the body is neither plain nor packed' out || fail "--check: no damaged line: $(cat out)"
    has_line out "FAILED: missing.zbm: cannot open: No such file or directory"
  }
  fails 2 "--check excludes --json" "$tool" info --check --json same.zbm
  fails 2 "--form excludes --check" "$tool" info --check --form plain same.zbm
  # info --json: one array, an object a file, whatever their number.
  printf 'h\xc3\xa9\xff\x01\n\xfd\x08\x00\x01\x00\x12' >utf8.zbm
  run 0 "$tool" info utf8.zbm && has_line out 'header line: "hé\xFF\x01" + LF, 6 bytes'
  fails 2 "BITMAP is required" "$tool" info --json
  run 1 "$tool" info --json utf8.zbm both.zbm missing.zbm && python3 - out <<'PY' || fail "info --json: $(cat out)"
import json, sys
files = json.load(open(sys.argv[1]))
assert [f["verdict"] for f in files] == ["same", "ambiguous", "unreadable"], files
utf8, both, missing = files
assert utf8["header_line"] == "hé\\xFF\\x01" and utf8["header_line_hex"] == "68c3a9ff01" and utf8["header_line_lf"]
assert (utf8["first_size"], utf8["second_size"], utf8["body_offset"], utf8["body_size"], utf8["count"]) == (8, 1, 11, 1, 1)
assert both["first_difference"] == 1 and both["packed_error"] is None and both["records"]["short_run"] == 1
assert missing["error"].startswith("missing.zbm: cannot open")
PY
  run 0 "$tool" info --json same.zbm && python3 -c 'import json, sys; assert len(json.load(open(sys.argv[1]))) == 1' out ||
    fail "info --json of one file is not an array of one"
  no_leftovers
}

# The habits: no file replaced without -f, no binary data to a terminal,
# render to standard output in PNG.
group_habits() {
  make_small_pbm
  "$tool" encode small.pbm -o small.zbm
  run 0 "$tool" render small.zbm -o - && {
    head -c 8 out | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a' || fail "render -o - did not write PNG"
  }
  run 0 "$tool" render small.zbm -o - --format pbm && { head -c 2 out | grep -q P4 || fail "--format pbm ignored"; }
  : >taken.png
  fails 1 "zorvek-bitmap: taken.png: already exists; give -f (--force) to replace it" "$tool" render small.zbm -o taken.png
  [ -s taken.png ] && fail "taken.png was replaced"
  : >taken.temp
  fails 1 "zorvek-bitmap: taken.temp: already exists; give -f (--force) to replace it" \
    "$tool" encode small.pbm -o new.zbm --work taken.temp
  no_file new.zbm
  run 0 "$tool" encode small.pbm -o /dev/null  # a device is written to, never replaced
  # A terminal, made by script(1): binary output is refused, text is not.
  if command -v script >/dev/null; then
    local term command
    for command in "render small.zbm -o -" "encode small.pbm -o -" "convert small.pbm -o - --size 8 1"; do
      checks=$((checks + 1))
      term=$(script -qec "'$tool' $command; echo exit=\$?" /dev/null </dev/null)
      grep -q "standard output is a terminal: not writing binary data there; redirect it, or give -f (--force)" <<<"$term" &&
        grep -q "exit=1" <<<"$term" || fail "$command wrote to a terminal: $term"
    done
    checks=$((checks + 1))
    term=$(script -qec "'$tool' info small.zbm; echo exit=\$?" /dev/null </dev/null)
    grep -q "exit=0" <<<"$term" || fail "info refused a terminal: $term"

    # Progress on a terminal: the share of the input read, redrawn in place
    # at most four times a second and wiped at the end; none with -q, none
    # when stderr is not a terminal. A 20000 x 16000 picture of noise takes
    # a fifth of a second on a fast machine, less than the first redraw
    # waits: the tool is stopped for a while, again and again while it runs,
    # so that the clock passes a redraw while the picture is still being
    # read, however fast the machine and however slow its start.
    { printf 'noise\n\xFD\x20\x4E\x80\x3E' && head -c 40000000 /dev/urandom; } >noise.zbm
    "$tool" render noise.zbm -o noise.png --form plain && rm noise.zbm
    checks=$((checks + 1))
    term=$(script -qec "'$tool' encode noise.png -o shown.zbm & p=\$!;
      for i in 1 2 3 4 5 6; do sleep 0.03; kill -STOP \$p 2>/dev/null || break; sleep 0.3; kill -CONT \$p; done;
      wait \$p; echo exit=\$?" /dev/null </dev/null)
    [[ $term == $'\r'"encoding noise.png: "*%*$'\r\e[K'*exit=0* ]] || fail "no progress on a terminal: $(od -c <<<"$term" | head)"
    checks=$((checks + 1))
    term=$(script -qec "'$tool' -q encode noise.png -o /dev/null; echo exit=\$?" /dev/null </dev/null)
    [[ $term == exit=0* ]] || fail "-q showed something: $(od -c <<<"$term" | head)"
    run 0 "$tool" encode noise.png -o unseen.zbm && { [ -s err ] && fail "progress without a terminal: $(cat err)"; }
    same shown.zbm unseen.zbm
    rm -f noise.png shown.zbm unseen.zbm
  fi
  no_leftovers
}

# The manual page reads without a warning, and it and the completion know
# every option that the program's help lists.
group_docs() {
  local command option
  checks=$((checks + 1))
  MANWIDTH=80 man --warnings -E UTF-8 -l "$manpage" >man.txt 2>man.err || fail "man failed: $(cat man.err)"
  [ -s man.err ] && fail "man --warnings: $(cat man.err)"
  grep -q "zorvek-bitmap - work files" man.txt || fail "the manual page lacks its NAME line"
  for command in "" convert encode render info; do
    # shellcheck disable=SC2086
    "$tool" help $command >help.txt
    for option in $(grep -oE -- '--[a-z][a-z-]+' help.txt | sort -u); do
      checks=$((checks + 1))
      grep -qF -- "$option" man.txt || fail "the manual page lacks $command $option"
      [ "$option" = --help ] && continue
      grep -qF -- "$option" "$completion" || fail "the completion lacks $command $option"
    done
  done
  # The completion offers commands, then each command's options and values,
  # files of each command's kinds, in a shell with no options of the user's
  # (extglob off).
  checks=$((checks + 1))
  mkdir -p comp/sub && touch comp/a.png comp/b.JPG comp/c.tif comp/d.zbm comp/e.txt comp/f.webp
  local got
  got=$(cd comp && bash --norc --noprofile -c 'shopt -u extglob; source "$1"
    t() { COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=(); _zorvek_bitmap; echo "${COMPREPLY[*]}"; }
    t zorvek-bitmap re; t zorvek-bitmap encode --dither o; t zorvek-bitmap -f render --fo
    t zorvek-bitmap encode ""; t zorvek-bitmap render ""; t zorvek-bitmap convert w --size 3 ""
    t zorvek-bitmap convert w --size 3x4 ""' _ "$completion" 2>&1)
  local want
  want=$(printf 'render\nordered\n--form --format --force\na.png b.JPG c.tif f.webp sub\nd.zbm sub\n\ne.txt sub')
  [ "$got" = "$want" ] || fail "completion: $(printf '%s' "$got" | tr '\n' '|')"
  # The README's command-line example runs as written, on its logo and on a
  # photo in the logo's place.
  mkdir -p readme/examples && cp "$examples/logo.png" readme/examples/
  python3 - readme/photo.png <<'PY'
# A grey photo-like PNG (a noisy gradient), written with the standard library.
import random, struct, sys, zlib
random.seed(2)
width, height = 120, 80
rows = b"".join(b"\0" + bytes(min(255, max(0, x * 2 + random.randrange(-40, 40))) for x in range(width)) for _ in range(height))
chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
                            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PY
  local line
  grep -E '^zorvek-bitmap ' "$examples/../README.md" | sed 's/ *#.*//' >readme/commands
  [ -s readme/commands ] || fail "the README holds no command-line example"
  for picture in examples/logo.png photo.png; do
    while read -r line; do
      checks=$((checks + 1))
      # shellcheck disable=SC2086 # the README's words
      (cd readme && "$tool" -f ${line#zorvek-bitmap } >/dev/null 2>err.txt) ||
        fail "the README's '$line' fails on $picture: $(cat readme/err.txt)"
    done < <(sed "s|examples/logo.png|$picture|" readme/commands)
  done
  rm -rf readme
  rm -rf comp
}

# The formats read, as the tool's messages list them.
formats_read="PNG, JPEG, TIFF, WebP, GIF, BMP, HEIC, AVIF, PBM, PGM, PPM and PAM"

# The pictures of make_pictures.py, made with Debian's Python and Pillow;
# HEIC and AVIF with libheif's heif-enc (libheif-examples), where the tool
# reads them.
make_pictures() {
  local python=/usr/bin/python3 picture
  [ -x "$python" ] || python=python3
  "$python" "$(dirname "$0")/make_pictures.py" || { fail "make_pictures.py failed"; exit 1; }
  heif_made=""
  if "$tool" encode --help | grep -q '^  HEIC '; then
    command -v heif-enc >/dev/null || { fail "heif-enc (libheif-examples) is not installed"; return; }
    for picture in grey logo; do
      heif-enc -L $picture.png -o $picture.heic >/dev/null && heif-enc -L $picture.png -o $picture.avif >/dev/null ||
        { fail "heif-enc failed on $picture.png"; return; }
    done
    # Lossy, in colour (4:2:0), whose luma is the grey read.
    heif-enc -q 90 flat90.png -o flat90.heic >/dev/null && heif-enc -q 90 flat90.png -o flat90.avif >/dev/null &&
      heif-enc -q 90 colour.png -o colour.heic >/dev/null || { fail "heif-enc failed on flat90.png"; return; }
    head -c "$(($(wc -c <grey.heic) * 2 / 3))" grey.heic >cut-grey.heic
    # Turned as a camera records it: a quarter turn anticlockwise (irot), and
    # then mirrored (imir), whose axis libheif's own decoder shows.
    "$python" "$(dirname "$0")/heif_turn.py" grey.heic grey-irot.heic 1 &&
      "$python" "$(dirname "$0")/heif_turn.py" grey.heic grey-imir.heic 1 1 &&
      "$python" "$(dirname "$0")/heif_turn.py" grey.avif grey-imir.avif 1 0 &&
      heif-convert grey-imir.heic grey-imir.heic.png >/dev/null && heif-convert grey-imir.avif grey-imir.avif.png >/dev/null ||
      { fail "heif_turn.py or heif-convert failed"; return; }
    heif_made=yes
  fi
}

# black_share BITMAP: the share of black pixels, from the PBM render draws.
black_share() {
  "$tool" render -f "$1" -o share.pbm || return 1
  local python=/usr/bin/python3
  [ -x "$python" ] || python=python3
  "$python" -c '
import sys
data = open("share.pbm", "rb").read()
head = data.split(b"\n", 2)
w, h = map(int, head[1].split())
body = head[2]
row = (w + 7) // 8
black = sum(bin(body[y * row + x // 8] >> (7 - x % 8) & 1).count("1") for y in range(h) for x in range(w))
print(black / (w * h))'
}

# near SHARE EXPECTED TOLERANCE WHAT
near() {
  checks=$((checks + 1))
  awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= t) }' ||
    fail "$4: black share $1, expected $2 within $3"
}

group_pictures() {
  make_pictures
  local method picture
  # Every format in each variant it is read in encodes exactly as the same
  # picture saved as PNG, dithered or not.
  for method in floyd-steinberg none; do
    run 0 "$tool" encode -f --header h --dither $method grey.png -o grey.ref.zbm || continue
    for picture in grey.tif grey-lzw.tif grey-deflate.tif grey-tiled.tif grey-strips.tif grey16.tif grey-rgb.tif \
                   grey-rgba.tif grey-palette.tif grey-palette.png grey.webp grey-rgba.webp grey.gif \
                   grey-interlaced.gif grey.pam grey-alpha.pam grey-rgb.pam grey-rgba.pam grey16.pam; do
      run 0 "$tool" encode -f --header h --dither $method $picture -o got.zbm && same got.zbm grey.ref.zbm
    done
    # TIFF from standard input is held in memory rather than read in place.
    run 0 "$tool" encode -f --header h --dither $method - -o got.zbm <grey-tiled.tif && same got.zbm grey.ref.zbm
    # Deep TIFFs, which libtiff's RGBA interface refuses: 32-bit integer and
    # float grey, 16-bit CMYK, planar or not, striped, tiled, compressed.
    for picture in grey32.tif grey32-min-is-white.tif grey32f.tif grey32f-pillow.tif grey32-tiled.tif cmyk16.tif \
                   cmyk16-planar.tif cmyk16-lzw.tif; do
      run 0 "$tool" encode -f --header h --dither $method $picture -o got.zbm && same got.zbm grey.ref.zbm
    done
    # BMP: every header, rows either way up, RLE8, through a pipe too (rows
    # top first streamed, bottom first and compressed held).
    for picture in grey-8.bmp grey-24.bmp grey-32.bmp grey-os2.bmp grey-os2v2.bmp grey-v4.bmp grey-v5.bmp \
                   grey-topdown.bmp grey-24-topdown.bmp grey-rle8.bmp; do
      run 0 "$tool" encode -f --header h --dither $method $picture -o got.zbm && same got.zbm grey.ref.zbm
    done
    for picture in grey-24.bmp grey-topdown.bmp grey-rle8.bmp; do
      # shellcheck disable=SC2002 # a pipe, which cannot be read at offsets
      cat $picture | run 0 "$tool" encode -f --header h --dither $method - -o got.zbm && same got.zbm grey.ref.zbm
    done
    # HEIC and AVIF, lossless, made by libheif's encoder.
    if [ -n "$heif_made" ]; then
      for picture in grey.heic grey.avif; do
        run 0 "$tool" encode -f --header h --dither $method $picture -o got.zbm && same got.zbm grey.ref.zbm
        cat $picture | run 0 "$tool" encode -f --header h --dither $method - -o got.zbm && same got.zbm grey.ref.zbm
      done
    fi
  done
  # BMP variants that hold fewer levels or colours, and deep RGB TIFFs:
  # against the PNG of what they hold.
  local held
  for held in colour:colour32.tif colour:colour32f.tif colour:colour32f-planar.tif colour:colour32f-tiled.tif \
              colour:colour32f-planar-tiled.tif grey16levels:grey16levels-4 grey16levels:grey16levels-rle4 grey16levels:grey16levels-short \
              rgb555:rgb555 rgb565:rgb565 rgb565-v5:rgb565-v5 rgb10:rgb10 grey-delta:grey-delta logo-opaque:logo-32-rgb; do
    picture=${held#*:}
    [ "$picture" = "${picture%.*}" ] && picture+=.bmp
    run 0 "$tool" encode -f --header h ${held%%:*}.png -o held.ref.zbm &&
      run 0 "$tool" encode -f --header h "$picture" -o got.zbm && same got.zbm held.ref.zbm
  done
  run 0 "$tool" encode -f --header h colour.png -o held.ref.zbm &&
    run 0 "$tool" encode -f --header h - -o got.zbm <colour32f-planar-tiled.tif && same got.zbm held.ref.zbm
  run 0 "$tool" encode --header h bits.png -o bits.ref.zbm
  for picture in bits-min-is-white.tif bits-min-is-black.tif bits.pam bits-1.bmp; do
    run 0 "$tool" encode -f --header h $picture -o got.zbm && same got.zbm bits.ref.zbm
  done

  # A white logo on a transparent ground: white over white by default, the
  # logo over black with --background black.
  run 0 "$tool" encode --header h --dither none logo-over-black.png -o black.ref.zbm
  run 0 "$tool" encode --header h --dither none white.png -o white.ref.zbm
  local logos="logo.png logo.webp logo.tif logo.gif logo.pam logo-animated.webp logo-32.bmp logo-16.bmp logo32f.tif"
  [ -n "$heif_made" ] && logos+=" logo.heic logo.avif"
  for picture in $logos; do
    run 0 "$tool" encode -f --header h --dither none $picture -o got.zbm && same got.zbm white.ref.zbm
    run 0 "$tool" encode -f --header h --dither none --background black $picture -o got.zbm && same got.zbm black.ref.zbm
  done

  # The camera's orientation, from EXIF (JPEG's APP1, PNG's eXIf, WebP's
  # EXIF chunk) and from TIFF's tag, and ignored on request.
  local o ext
  run 0 "$tool" encode --header h --dither none shown.png -o shown.ref.zbm
  for o in 1 2 3 4 5 6 7 8; do
    run 0 "$tool" encode -f --header h --dither none stored$o.png -o stored.ref.zbm
    for ext in jpg tif png webp; do
      run 0 "$tool" encode -f --header h --dither none turned$o.$ext -o got.zbm && same got.zbm shown.ref.zbm
      run 0 "$tool" encode -f --header h --dither none --no-orientation turned$o.$ext -o got.zbm &&
        same got.zbm stored.ref.zbm
    done
  done

  # HEIF's irot and imir, as libheif applies them, and ignored on request.
  if [ -n "$heif_made" ]; then
    run 0 "$tool" encode -f --header h grey-270.png -o turned.ref.zbm &&
      run 0 "$tool" encode -f --header h grey-irot.heic -o got.zbm && same got.zbm turned.ref.zbm
    for picture in grey-imir.heic grey-imir.avif; do
      run 0 "$tool" encode -f --header h $picture.png -o turned.ref.zbm &&
        run 0 "$tool" encode -f --header h $picture -o got.zbm && same got.zbm turned.ref.zbm
    done
    run 0 "$tool" encode -f --header h grey.png -o turned.ref.zbm
    for picture in grey-irot.heic grey-imir.heic grey-imir.avif; do
      run 0 "$tool" encode -f --header h --no-orientation $picture -o got.zbm && same got.zbm turned.ref.zbm
    done
  fi

  # --rotate and --flip as defined, alone, together, and after the camera's
  # turn (EXIF 6 and 7, TIFF 5); the scaling applies to the picture turned.
  local turn options
  for turn in 90 180 270 horizontal vertical 90-horizontal 270-vertical; do
    case $turn in
      [0-9]*-*) options="--rotate ${turn%-*} --flip ${turn#*-}" ;;
      [0-9]*) options="--rotate $turn" ;;
      *) options="--flip $turn" ;;
    esac
    run 0 "$tool" encode -f --header h grey-$turn.png -o turned.ref.zbm
    # shellcheck disable=SC2086
    run 0 "$tool" encode -f --header h $options grey.png -o got.zbm && same got.zbm turned.ref.zbm
    run 0 "$tool" encode -f --header h --dither none shown-$turn.png -o turned.ref.zbm
    for picture in turned6.jpg turned7.jpg turned5.tif; do
      # shellcheck disable=SC2086
      run 0 "$tool" encode -f --header h --dither none $options $picture -o got.zbm && same got.zbm turned.ref.zbm
    done
  done
  run 0 "$tool" encode -f --rotate 90 --width 10 grey.png -o got.zbm && size_is 10 14 got.zbm
  fails 2 "zorvek-bitmap: --rotate: '45' is not one of 90, 180 or 270; see zorvek-bitmap encode --help" \
    "$tool" encode --rotate 45 grey.png -o got.zbm
  fails 2 "zorvek-bitmap: --flip: 'sideways' is not one of horizontal or vertical; see zorvek-bitmap encode --help" \
    "$tool" encode --flip sideways grey.png -o got.zbm

  # HEIC and AVIF keep a flat grey through lossy coding in colour.
  local share
  if [ -n "$heif_made" ]; then
    for picture in flat90.heic flat90.avif; do
      run 0 "$tool" encode -f $picture -o flat.zbm &&
        share=$(black_share flat.zbm) && near "$share" "$(awk 'BEGIN { print 165 / 255 }')" 0.02 $picture
    done
    run 0 "$tool" encode -f --width 20 colour.heic -o flat.zbm && size_is 20 14 flat.zbm
  fi

  # JPEG keeps flat greys, whichever way it holds colour (CMYK turned by our formula).
  local level kind share
  for level in 40 128 200; do
    for kind in grey rgb progressive cmyk; do
      run 0 "$tool" encode -f flat$level-$kind.jpg -o flat.zbm || continue
      share=$(black_share flat.zbm) && near "$share" "$(awk -v l=$level 'BEGIN { print (255 - l) / 255 }')" 0.02 \
        "flat$level-$kind.jpg"
    done
  done

  # Damaged pictures: one line each, the library's own words where it has them.
  local message
  while read -r picture message; do
    fails 1 "zorvek-bitmap: $picture: $message" "$tool" encode -f "$picture" -o damaged.zbm
    no_file damaged.zbm
  done <<CASES
cut-flat128-rgb.jpg not a valid JPEG image: Premature end of JPEG file
corrupt.jpg not a valid JPEG image: Corrupt JPEG data: premature end of data segment
cut-grey.tif not a valid TIFF image: Read error
cut-grey-lzw.tif not a valid TIFF image: Can not read TIFF directory count
cut-grey.webp not a valid WebP image: the file ends early
cut-grey.gif not a valid GIF image: Failed to read from given file
cut-grey.pam not a valid P7 image: the data ends in row
short-strip.tif not a valid TIFF image: Decoding error at scanline 0
cut-grey-24.bmp not a valid BMP image: the data ends in row 1
overrun.bmp not a valid BMP image: a run passes the end of row 29
delta-out.bmp not a valid BMP image: a delta moves out of the picture from row 29
CASES
  # JPEGs that libjpeg warns of: drawn with one warning when no pixel is
  # lost (exactly as the clean file), refused when image data is missing.
  local code
  run 0 "$tool" encode -f --header h warn-clean.jpg -o warn.ref.zbm
  while IFS='|' read -r picture code message; do
    if [ "$code" -eq 0 ]; then
      run 0 "$tool" encode -f --header h "$picture" -o warned.zbm || continue
      same warned.zbm warn.ref.zbm
      checks=$((checks + 1))
      if [ "$message" = - ]; then
        [ -s err ] && fail "$picture: a warning where none belongs: $(cat err)"
      else
        [ "$(cat err)" = "zorvek-bitmap: warning: $picture: $message; no image data is missing" ] ||
          fail "$picture: the warning is not one line naming it: $(cat err)"
      fi
      run 0 "$tool" -q encode -f --header h "$picture" -o warned.zbm && { [ -s err ] && fail "-q: $(cat err)"; }
    else
      fails 1 "zorvek-bitmap: $picture: not a valid JPEG image: $message" "$tool" encode -f "$picture" -o damaged.zbm
      no_file damaged.zbm
    fi
  done <<'CASES'
warn-before-sos.jpg|0|Corrupt JPEG data: 3 extraneous bytes before marker 0xda
warn-twice.jpg|0|Corrupt JPEG data: 2 extraneous bytes before marker 0xdb (and 1 more warning)
warn-jfif-revision.jpg|0|unknown JFIF revision number 3.01
warn-before-eoi.jpg|0|-
warn-bad-exif.jpg|0|-
bad-cut-scan.jpg|1|Premature end of JPEG file
bad-ended-scan.jpg|1|Corrupt JPEG data: premature end of data segment
bad-marker-in-scan.jpg|1|Corrupt JPEG data: premature end of data segment
bad-cut-progressive.jpg|1|Premature end of JPEG file
CASES
  if [ -n "$heif_made" ]; then
    fails 1 "zorvek-bitmap: cut-grey.heic: not a valid HEIC image: " "$tool" encode -f cut-grey.heic -o damaged.zbm
    no_file damaged.zbm
  fi
  # Formats not read here are named.
  while read -r picture message; do
    fails 1 "zorvek-bitmap: $picture: unsupported picture format: $message (zorvek-bitmap reads $formats_read)" \
      "$tool" encode -f "$picture" -o unsupported.zbm
  done <<CASES
grey.psd PSD
grey.svg SVG
grey.jp2 JPEG 2000
grey.ico ICO
CASES
  # Formats without a signature (TGA; PCX, whose first byte a bitmap file may share): the general message.
  printf '\0\0\2\0\0\0\0\0\0\0\0\0\1\0\1\0\x18\0\0\0\0' >grey.tga
  printf '\x0a\x05\x01\x08\0\0\0\0' >grey.pcx
  for picture in grey.tga grey.pcx; do
    fails 1 "zorvek-bitmap: $picture: not a picture format zorvek-bitmap knows (it reads $formats_read)" \
      "$tool" encode -f "$picture" -o unsupported.zbm
  done
  no_leftovers
}

# size WIDTH HEIGHT BITMAP: info reports those sizes.
size_is() {
  checks=$((checks + 1))
  local got
  got=$("$tool" info "$3" | awk '/^first size:/ { w = $3 } /^second size:/ { h = $3 } END { print w "x" h }')
  [ "$got" = "$1x$2" ] || fail "$3 is $got, expected $1x$2"
}

group_scaling() {
  make_pictures
  # Sizes asked for, from a 300 x 200 picture: one side, the other in
  # proportion (rounded, at least 1); both, fitted inside; --pad, exactly.
  local width height options
  while read -r width height options; do
    # shellcheck disable=SC2086
    run 0 "$tool" encode -f flat90.png -o sized.zbm $options && size_is "$width" "$height" sized.zbm
  done <<CASES
150 100 --width 150
75 50 --height 50
100 67 --width 100 --height 100
150 100 --width 200 --height 100
100 100 --width 100 --height 100 --pad
451 301 --width 451
1 1 --width 1
3 2 --height 2
600 200 --dot-aspect 1:2
150 200 --dot-aspect 2:1
300 100 --dot-aspect 1:2 --width 300
150 50 --dot-aspect 1:2 --height 50
100 33 --dot-aspect 1:2 --width 100 --height 100
100 100 --dot-aspect 1:2 --width 100 --height 100 --pad
90 180 --dot-aspect 3:1 --width 90
300 200 --dot-aspect 7:7
CASES
  # The tone survives, down and up, padded or not: flat grey 90 stays within 2 points.
  local share
  for options in "--width 150" "--width 97" "--width 451" "--height 333" "--width 120 --height 120 --pad" \
                 "--dot-aspect 1:2" "--dot-aspect 5:2 --height 111"; do
    # shellcheck disable=SC2086
    run 0 "$tool" encode -f flat90.png -o tone.zbm $options || continue
    share=$(black_share tone.zbm) || continue
    # Padding adds white: only the picture's share counts.
    case $options in *--pad*) share=$(awk -v s="$share" 'BEGIN { print s * 120 * 120 / (120 * 80) }') ;; esac
    near "$share" "$(awk 'BEGIN { print 165 / 255 }')" 0.02 "flat90.png $options"
  done
  # A one-pixel checkerboard halved is mid-grey: half black, not a moire.
  run 0 "$tool" encode -f board.png --width 100 -o board.zbm && {
    share=$(black_share board.zbm) && near "$share" 0.5 0.02 "board.png --width 100"
  }
  # --pad centres the picture on the background: black bars above and below.
  run 0 "$tool" encode -f white.png --width 82 --height 100 --pad --background black --dither none -o pad.zbm && {
    "$tool" render -f pad.zbm -o pad.pbm
    share=$(black_share pad.zbm) && near "$share" "$(awk 'BEGIN { print (100 - 58) / 100 }')" 0.001 "padded bars"
  }
  # Past 65535: refused as it is, read when scaled within range.
  printf 'P4\n70000 2\n' >wide.pbm
  head -c 17500 /dev/zero >>wide.pbm
  fails 1 "zorvek-bitmap: wide.pbm: the image is 70000 x 2 pixels; a bitmap holds at most 65535 in each dimension; give --width or --height to scale it" \
    "$tool" encode wide.pbm -o wide.zbm
  run 0 "$tool" encode -f wide.pbm --width 7000 -o wide.zbm && size_is 7000 1 wide.zbm
  run 0 "$tool" encode -f wide.pbm --dot-aspect 2:1 -o wide.zbm && size_is 35000 2 wide.zbm
  fails 1 "zorvek-bitmap: wide.pbm: the image is 140000 x 2 pixels; a bitmap holds at most 65535 in each dimension" \
    "$tool" encode -f wide.pbm --dot-aspect 1:2 -o p.zbm
  fails 1 "zorvek-bitmap: wide.pbm: the image scaled is 70000 x 2 pixels; a bitmap holds at most 65535 in each dimension" \
    "$tool" encode wide.pbm --height 2 -o wide2.zbm
  fails 2 "--pad needs both --width and --height" "$tool" encode flat90.png --width 10 --pad -o p.zbm
  fails 2 "--width: 0 is out of range: 1 to 65535" "$tool" encode flat90.png --width 0 -o p.zbm
  no_leftovers
}

# The pictures of a batch: three that encode, in two folders.
make_batch() {
  rm -rf ./* ./.[!.]* 2>/dev/null
  mkdir sub
  printf 'P2 3 2 255 0 255 0 255 0 255\n' >a.pgm
  printf 'P1 4 1 1 0 1 0\n' >b.pbm
  printf 'P2 2 2 255 10 20 30 40\n' >sub/c.pgm
  cp a.pgm sub/a.pgm
}

group_batch() {
  # One table: exit code; the arguments; files that must exist after it
  # ("-" none); files that must not; a line stderr must hold ("-" none).
  local code arguments present absent message path
  while IFS='|' read -r code arguments present absent message; do
    make_batch
    [ "$arguments" = "${arguments#*existing}" ] || : >a.zbm  # "existing": a.zbm is there before
    arguments=${arguments//existing/}
    # shellcheck disable=SC2086
    run "$code" "$tool" $arguments || continue
    [ "$present" = - ] || for path in $present; do
      checks=$((checks + 1))
      [ -s "$path" ] || fail "'$arguments': $path was not written"
    done
    [ "$absent" = - ] || no_file $absent
    [ "$message" = - ] || { grep -qF -- "$message" err || fail "'$arguments': stderr lacks '$message': $(cat err)"; }
    no_leftovers
  done <<'CASES'
0|encode a.pgm b.pbm sub/c.pgm|a.zbm b.zbm sub/c.zbm|-|-
0|encode -O made/new a.pgm sub/c.pgm|made/new/a.zbm made/new/c.zbm|a.zbm sub/c.zbm|-
0|encode --output-dir . sub/c.pgm b.pbm|c.zbm b.zbm|sub/c.zbm|-
2|encode a.pgm b.pbm -o one.zbm|-|one.zbm a.zbm b.zbm|-o (--output) names one output, and 2 inputs are given
2|encode a.pgm b.pbm --work w.temp|-|w.temp a.zbm b.zbm|--work names one work file, and 2 inputs are given
2|encode b.pbm a.pgm sub/a.pgm -O made|-|made|a.pgm and sub/a.pgm would both write made/a.zbm
2|encode - a.pgm|-|a.zbm|standard input has no name to write beside: give -o
1|encode existing a.pgm b.pbm sub/c.pgm|b.zbm sub/c.zbm|-|a.zbm: already exists; give -f (--force) to replace it
1|encode missing.png a.pgm|a.zbm|missing.zbm|1 of 2 files failed
1|encode sub a.pgm|a.zbm|-|sub: is a directory
0|-f encode existing a.pgm b.pbm|a.zbm b.zbm|-|-
0|encode --header same a.pgm b.pbm --width 8|a.zbm b.zbm|-|-
CASES
  # --header applies to every file, and so does the scaling.
  for path in a b; do
    checks=$((checks + 1))
    [ "$(head -c 5 $path.zbm)" = "same" ] || fail "$path.zbm: header $(head -c 5 $path.zbm)"
    size_is 8 "$([ $path = a ] && echo 5 || echo 2)" $path.zbm
  done
  # The one-line-per-failure rule and the closing count.
  make_batch
  run 1 "$tool" encode missing.png a.pgm nothing.pbm
  checks=$((checks + 1))
  [ "$(wc -l <err)" -eq 3 ] || fail "two failures and a count are three lines: $(cat err)"
  has_line err "zorvek-bitmap: 2 of 3 files failed"
  # A single input that fails keeps its one line, no count.
  run 1 "$tool" encode missing.png && { [ "$(wc -l <err)" -eq 1 ] || fail "one input: $(cat err)"; }

  # render likewise: beside each bitmap, by --format, or into -O.
  make_batch
  "$tool" encode a.pgm sub/c.pgm
  run 0 "$tool" render a.zbm sub/c.zbm && no_file a.pbm && for path in a.png sub/c.png; do
    checks=$((checks + 1))
    [ -s "$path" ] || fail "render: $path was not written"
  done
  run 0 "$tool" render --format pbm -O made a.zbm sub/c.zbm && for path in made/a.pbm made/c.pbm; do
    checks=$((checks + 1))
    [ -s "$path" ] || fail "render -O: $path was not written"
  done
  fails 2 "-o (--output) names one output, and 2 inputs are given" "$tool" render a.zbm sub/c.zbm -o x.png
}

# What reading a picture may hold (--max-memory), and files that declare far
# more than they hold.
group_memory() {
  make_pictures
  # Declared but absent: refused by the bound before anything is allocated;
  # with the bound raised, for what the file lacks, having allocated no
  # more than it holds.
  local picture message raised
  while IFS='|' read -r picture message raised; do
    fails 1 "zorvek-bitmap: $picture: $message" "$tool" encode -f "$picture" -o absent.zbm
    fails 1 "zorvek-bitmap: $picture: ${raised:-$message}" "$tool" encode -f --max-memory 5G "$picture" -o absent.zbm
    no_file absent.zbm
  done <<'CASES'
absent-interlaced.png|reading it would hold 381.5 MiB (the interlaced passes, whole, a byte a pixel), more than --max-memory allows (256 MiB)|not a valid PNG image: Not enough image data
absent-interlaced.gif|reading it would hold 4 GiB (the interlaced frame, whole, a byte a pixel), more than --max-memory allows (256 MiB)|not a valid GIF image: Image EOF detected before image complete
absent.webp|reading it would hold 2 GiB (the file and the picture, whole), more than --max-memory allows (256 MiB)|not a valid WebP image: the data is corrupt
absent-strip.tif|not a valid TIFF image: its first strip declares 900000000 bytes and holds 17, too few for them|
absent-text.png|not a valid PNG image: the file ends early|
absent-exif.png|not a valid PNG image: the file ends early|
CASES

  # Each kind of holding, past a small bound, and within it.
  local bound options
  while IFS='|' read -r bound picture options message; do
    # shellcheck disable=SC2086
    fails 1 "zorvek-bitmap: $picture: reading it would hold $message" \
      "$tool" encode -f --max-memory "$bound" $options "$picture" -o held.zbm
    # shellcheck disable=SC2086
    run 0 "$tool" encode -f $options "$picture" -o held.zbm
  done <<'CASES'
1K|turned6.jpg||1.5 KiB (the picture turned, a byte a pixel), more than --max-memory allows (1 KiB)
8K|flat40-progressive.jpg||18 KiB (the coefficients of a progressive JPEG), more than --max-memory allows (8 KiB)
1K|grey.webp||8.2 KiB (the file and the picture, whole), more than --max-memory allows (1 KiB)
2K|logo-animated.webp||14.7 KiB (the file and its canvas, whole), more than --max-memory allows (2 KiB)
1K|grey.tif||5.9 KiB (a strip), more than --max-memory allows (1 KiB)
1K|grey-tiled.tif||1.7 KiB (an uncompressed tiled TIFF, held whole), more than --max-memory allows (1 KiB)
1K|grey-interlaced.gif||1.2 KiB (the interlaced frame, whole, a byte a pixel), more than --max-memory allows (1 KiB)
CASES
  # A local threshold holds its window's rows, the default window's too.
  # One byte past the bound is refused after the file beside the output is
  # made, so that both must be gone; a row fewer fits, drawn as unbounded.
  local window fits
  while IFS='|' read -r bound window fits message; do
    fails 1 "zorvek-bitmap: grey.png: --threshold $message; give a smaller window" \
      "$tool" encode -f --max-memory "$bound" --threshold "$window" grey.png -o windowed.zbm
    no_file windowed.zbm
    no_leftovers
    run 0 "$tool" encode -f --max-memory "$bound" --threshold "$fits" grey.png -o windowed.zbm &&
      run 0 "$tool" encode -f --threshold "$fits" grey.png -o unbounded.zbm && same windowed.zbm unbounded.zbm
    rm -f windowed.zbm unbounded.zbm
  done <<'CASES'
1K|local=25|local=24|local=25 holds 25 rows of 41 pixels (1.1 KiB), more than --max-memory allows (1 KiB)
614|local|local=14|local=15 holds 15 rows of 41 pixels (615 bytes), more than --max-memory allows (614 bytes)
CASES
  # What is not held passes any bound: rows, a mirror, a baseline JPEG.
  for picture in grey.png grey.gif flat40-rgb.jpg turned2.jpg grey.pam; do
    run 0 "$tool" encode -f --max-memory 1 "$picture" -o rows.zbm
  done
  fails 1 "zorvek-bitmap: standard input: reading it would hold more than --max-memory allows (1 KiB): a TIFF read from a stream is held whole" \
    "$tool" encode -f --max-memory 1K - -o held.zbm <grey.tif

  # Reading stops where the format says the data ends: endless bytes after
  # a WebP's RIFF size or a GIF's first frame are never read.
  run 0 "$tool" encode -f --header h --dither none grey.png -o grey.ref.zbm
  for picture in grey.webp grey.gif grey-interlaced.gif; do
    run 0 timeout 60 bash -c 'cat "$1" /dev/zero | "$2" encode -f --header h --dither none - -o streamed.zbm' _ \
      "$picture" "$tool" && same streamed.zbm grey.ref.zbm
  done

  # In a batch, the picture that needs more fails on its line; the others go on.
  run 1 "$tool" encode -f --max-memory 1M grey.png wide-interlaced.gif bits.png && {
    has_line err "zorvek-bitmap: wide-interlaced.gif: reading it would hold 2 MiB (the interlaced frame, whole, a byte a pixel), more than --max-memory allows (1 MiB)"
    has_line err "zorvek-bitmap: 1 of 3 files failed"
    no_file wide-interlaced.zbm
    for path in grey.zbm bits.zbm; do checks=$((checks + 1)); [ -s $path ] || fail "the batch did not write $path"; done
  }
  run 0 "$tool" encode -f wide-interlaced.gif -o wide.zbm

  # The size, read strictly: digits, then K, M or G.
  local size
  for size in 1 4096 64k 64K 16m 16M 1g 2G 67108864G; do
    run 0 "$tool" encode -f --max-memory "$size" grey.png -o sized.zbm
  done
  while IFS='|' read -r size message; do
    fails 2 "zorvek-bitmap: --max-memory: $message; see zorvek-bitmap encode --help" \
      "$tool" encode -f --max-memory "$size" grey.png -o sized.zbm
  done <<'CASES'
12X|'12X' is not a size: give a number of bytes, or one with K, M or G
 5|' 5' is not a size: give a number of bytes, or one with K, M or G
+5|'+5' is not a size: give a number of bytes, or one with K, M or G
-1|'-1' is not a size: give a number of bytes, or one with K, M or G
5KB|'5KB' is not a size: give a number of bytes, or one with K, M or G
1.5G|'1.5G' is not a size: give a number of bytes, or one with K, M or G
|'' is not a size: give a number of bytes, or one with K, M or G
0|0 is too small: give at least 1 byte
67108865G|67108865G is too large
99999999999999999999|99999999999999999999 is too large
CASES
  no_leftovers
}

# As an unprivileged user (root can open anything).
group_permissions() {
  local as_other=()
  [ "$(id -u)" -eq 0 ] && as_other=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  mkdir open locked && chmod 777 open && chmod 555 locked
  printf 'HDR\n0123' >readonly.temp && chmod 444 readonly.temp
  make_small_pbm && chmod 600 small.pbm
  [ "$(id -u)" -ne 0 ] && chmod 000 small.pbm
  # A work file that is readable but not writable converts (from a copy)
  # and stays as it was, although the library wants it open for update.
  run 0 "${as_other[@]}" "$tool" convert readonly.temp -o open/out.zbm --size 16 1 && {
    "$tool" convert readonly.temp -o expected.zbm --size 16 1
    same open/out.zbm expected.zbm
  }
  printf 'HDR\n0123' >expected.temp && same readonly.temp expected.temp
  fails 1 "zorvek-bitmap: locked/out.zbm: cannot create a file in locked: Permission denied" \
    "${as_other[@]}" "$tool" convert readonly.temp -o locked/out.zbm --size 16 1
  fails 1 "zorvek-bitmap: small.pbm: cannot open: Permission denied" "${as_other[@]}" "$tool" encode small.pbm -o open/x.zbm
  no_file open/x.zbm
  # With no thread to be had (a process limit that binds the user, not
  # root), encode reads the picture on its one thread, to the same bitmap.
  # The user is one that runs nothing else, so the limit of one process
  # lets the program itself start. A leak checker's own thread cannot start
  # either: under one, leaks go unchecked here.
  if [ ${#as_other[@]} -gt 0 ]; then
    make_round_trip_pbms && chmod 644 w13.pbm
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
      run 0 bash -c 'ulimit -u 1 && exec "$@"' _ setpriv --reuid=54321 --regid=54321 --clear-groups \
      "$tool" encode w13.pbm -o open/one.zbm && {
      "$tool" encode w13.pbm -o threaded.zbm
      same open/one.zbm threaded.zbm
    }
  fi
  (cd open && no_leftovers)
}

# How outputs are put in place: names beside that any target name leaves
# room for, links and hard links, several outputs together, and a folder
# where another user swaps what is written beside for links.
group_placement() {
  make_small_pbm
  "$tool" encode small.pbm -o expected.zbm
  # A target whose name is as long as the file system allows is replaced.
  local long
  long=$(printf 'n%.0s' $(seq 251)).zbm
  printf old >"$long"
  run 0 "$tool" -f encode small.pbm -o "$long" && same "$long" expected.zbm
  rm -f "$long"
  # A hard-linked target: this name gets the new file, the other keeps the old.
  printf 'old data' >linked.zbm && ln linked.zbm other.zbm
  run 0 "$tool" -f encode small.pbm -o linked.zbm && same linked.zbm expected.zbm
  printf 'old data' >expected.other && same other.zbm expected.other
  # A dangling link is replaced by the file; nothing is made where it points.
  ln -s nowhere.zbm dangling.zbm
  run 0 "$tool" -f encode small.pbm -o dangling.zbm && {
    checks=$((checks + 1))
    [ -f dangling.zbm ] && [ ! -L dangling.zbm ] || fail "the dangling link was not replaced by a file"
    same dangling.zbm expected.zbm
  }
  no_file nowhere.zbm
  # Two outputs: a work file that cannot be written fails the command before
  # the bitmap file is put in place, and the old one stays.
  printf 'keep me' >kept.zbm && cp kept.zbm expected.kept
  fails 1 "zorvek-bitmap: /dev/full: cannot write: No space left on device" "$tool" -f encode small.pbm -o kept.zbm --work /dev/full
  same kept.zbm expected.kept
  fails 1 "zorvek-bitmap: /dev/full: cannot write: No space left on device" "$tool" encode small.pbm -o new.zbm --work /dev/full
  no_file new.zbm
  no_leftovers

  # Another user who may write in the folder (no sticky bit) renames each
  # file being written beside its target away and plants a link to a file
  # of ours in its place, while a large picture is written there. Nothing
  # of ours may change, and the outputs are the tool's own or the command
  # fails saying so. The planter runs unprivileged where we can switch.
  local as_other=() python=/usr/bin/python3
  [ "$(id -u)" -eq 0 ] && as_other=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  [ -x "$python" ] || python=$(command -v python3)
  mkdir shared private && chmod 777 shared
  printf 'secret' >victim && chmod 600 victim
  { printf 'P5\n3000 3000\n255\n' && head -c 9000000 /dev/urandom; } >large.pgm
  "$tool" encode large.pgm -o private/expected.zbm --header h
  cat >planter.py <<'PY'
import os, sys
shared, victim, stop = sys.argv[1:]
planted = 0
while not os.path.exists(stop):
    for name in os.listdir(shared):
        path = os.path.join(shared, name)
        if name.startswith(".zbm-") and not name.endswith(".mine") and not os.path.islink(path):
            try:
                os.rename(path, path + ".mine")
                os.symlink(victim, path)
                planted += 1
            except OSError:
                pass
print(planted)
PY
  local round planted target_args code planter path
  for target_args in "-o shared/out.zbm" "-o private/out.zbm --work shared/out.temp"; do
    planted=0
    for round in 1 2 3; do
      rm -rf shared/* shared/.zbm-* private/out.* stop
      "${as_other[@]}" "$python" planter.py "$dir/shared" "$dir/victim" "$dir/stop" >planted.txt 2>&1 &
      planter=$!
      sleep 0.3
      # shellcheck disable=SC2086 # the arguments are words
      "$tool" -f encode large.pgm $target_args --header h >out 2>err
      code=$?
      : >stop
      wait "$planter"
      planted=$(cat planted.txt)
      [ "$planted" -gt 0 ] 2>/dev/null && break
    done
    checks=$((checks + 1))
    [ "$planted" -gt 0 ] 2>/dev/null || { fail "'$target_args': the planter never got in: $planted"; continue; }
    checks=$((checks + 1))
    [ "$(cat victim)" = secret ] && [ "$(stat -c %a victim)" = 600 ] || fail "'$target_args': the victim changed"
    checks=$((checks + 1))
    if [ "$code" -eq 0 ]; then
      same "$(set -- $target_args; echo "$2")" private/expected.zbm
      continue
    fi
    [ "$code" -eq 1 ] && [ "$(wc -l <err)" -eq 1 ] && grep -q "replaced by another's\|another's file took its place" err ||
      fail "'$target_args' exited $code: $(cat err)"
    # What stands in the shared folder is the planter's, or nothing.
    for path in shared/out.zbm shared/out.temp; do
      checks=$((checks + 1))
      [ -e "$path" ] && ! [ -L "$path" ] && fail "'$target_args': $path was written although the command failed"
    done
    case $target_args in
      *--work*)
        checks=$((checks + 1))
        grep -q "private/out.zbm had already been replaced" err || fail "the changed target is not named: $(cat err)"
        same private/out.zbm private/expected.zbm
        ;;
    esac
  done
  rm -f stop planted.txt planter.py large.pgm
  (cd private && no_leftovers)
}

# Signals and limits as shells and hosts set them.
group_signals() {
  make_small_pbm
  { printf 'P5\n2048 2048\n255\n' && head -c 4194304 /dev/zero; } >large.pgm
  "$tool" encode large.pgm -o expected.zbm --header stdin
  # A file size limit is a failed write (SIGXFSZ ignored by the tool itself):
  # one line, exit 1, the old file kept, nothing beside.
  printf 'keep me' >old.zbm && cp old.zbm expected.old
  fails 1 "zorvek-bitmap: old.zbm: cannot write: File too large" bash -c 'ulimit -f 100; exec "$@"' _ "$tool" -f encode large.pgm -o old.zbm
  same old.zbm expected.old
  no_leftovers

  # A picture that stalls in a pipe after its first rows, so that a signal
  # comes while the bitmap file is being written beside its place.
  local code pid
  mkfifo stalled
  # Ignored at start (nohup): the hang-up is ignored, and the run completes.
  nohup "$tool" encode - -o hup.zbm <stalled >/dev/null 2>err &
  pid=$!
  { printf 'P5\n2048 2048\n255\n' && head -c 1048576 /dev/zero && sleep 1 && kill -HUP $pid && sleep 0.2 &&
    head -c 3145728 /dev/zero; } >stalled
  wait $pid
  code=$?
  checks=$((checks + 1))
  [ "$code" -eq 0 ] || fail "nohup: a hang-up ended the run: exit $code, $(cat err)"
  same hup.zbm expected.zbm
  # Not ignored: the run ends by the signal, and what it had begun is removed.
  "$tool" encode - -o term.zbm <stalled >/dev/null 2>err &
  pid=$!
  { printf 'P5\n2048 2048\n255\n' && head -c 1048576 /dev/zero && sleep 1 && kill -TERM $pid && sleep 0.5; } >stalled 2>/dev/null
  wait $pid
  code=$?
  checks=$((checks + 1))
  [ "$code" -eq 143 ] || fail "SIGTERM: exit $code, expected 143: $(cat err)"
  no_file term.zbm
  rm stalled
  no_leftovers

  # A closed pipe: with SIGPIPE ignored at start, a failed write like any
  # other; otherwise the quiet end that | head expects.
  checks=$((checks + 1))
  bash -c 'trap "" PIPE; exec "$@"' _ "$tool" render expected.zbm -o - --format pbm 2>err | head -c 1 >/dev/null
  code=${PIPESTATUS[0]}
  [ "$code" -eq 1 ] && grep -qxF "zorvek-bitmap: standard output: cannot write: Broken pipe" err ||
    fail "SIGPIPE ignored: exit $code, $(cat err)"
  checks=$((checks + 1))
  "$tool" render expected.zbm -o - --format pbm 2>err | head -c 1 >/dev/null
  code=${PIPESTATUS[0]}
  [ "$code" -eq 141 ] && ! [ -s err ] || fail "SIGPIPE: exit $code, expected 141 and no message: $(cat err)"

  # A temporary folder that is not there: one line, exit 1, for a stream
  # written out and for a stream read in passes.
  fails 1 "zorvek-bitmap: standard output: cannot create a file in $dir/missing: No such file or directory" \
    env TMPDIR="$dir/missing" "$tool" encode small.pbm -o -
  fails 1 "zorvek-bitmap: standard input: cannot create a file in $dir/missing: No such file or directory" \
    bash -c 'cat small.pbm | exec "$@"' _ env TMPDIR="$dir/missing" "$tool" convert - -o w.zbm --size 8 1
  no_file w.zbm

  # Out of memory in a batch (an interlaced picture held whole, under a
  # limit of address space): that file's line, the others go on, the count
  # follows. Sanitizers reserve address space of their own: not under them.
  if [ -z "${ASAN_OPTIONS:-}${TSAN_OPTIONS:-}${UBSAN_OPTIONS:-}" ]; then
    python3 - huge.png <<'PY'
# A 20000 x 20000 grey interlaced PNG of blank rows, a few hundred bytes.
import struct, sys, zlib
w = h = 20000
def chunk(kind, data): return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
z = zlib.compressobj(9)
raw = b""
# The seven passes: each row of each is a filter byte and its pixels.
for (x0, y0, dx, dy) in ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)):
    pw, ph = (w - x0 + dx - 1) // dx, (h - y0 + dy - 1) // dy
    raw += z.compress(b"\0" * ((pw + 1) * ph))
raw += z.flush()
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 1)) +
                              chunk(b"IDAT", raw) + chunk(b"IEND", b""))
PY
    printf 'P1 4 1 1 0 1 0\n' >b.pbm
    run 1 bash -c 'ulimit -v 300000; exec "$@"' _ "$tool" encode huge.png b.pbm && {
      checks=$((checks + 1))
      [ "$(wc -l <err)" -eq 2 ] && grep -q "^zorvek-bitmap: huge.png: " err || fail "out of memory in a batch: $(cat err)"
      has_line err "zorvek-bitmap: 1 of 2 files failed"
      checks=$((checks + 1))
      [ -s b.zbm ] || fail "the batch stopped at the file out of memory"
    }
    rm -f huge.png b.pbm b.zbm
  fi

  # Names in messages and in info are shown as header lines are: a name
  # cannot move the cursor or colour the terminal; --json gives it exactly.
  local name=$'red\e[31m\x01.zbm' latin=$'caf\xe9.zbm'
  "$tool" encode small.pbm -o "$name"
  fails 1 'zorvek-bitmap: red\x1B[31m\x01.zbm: already exists; give -f (--force) to replace it' "$tool" encode small.pbm -o "$name"
  run 0 "$tool" info "$name" && has_line out 'file:        red\x1B[31m\x01.zbm'
  cp "$name" "$latin"
  run 0 "$tool" info --json "$name" "$latin" && python3 - out <<'PY' || fail "info --json names: $(cat out)"
import json, sys
red, latin = json.load(open(sys.argv[1]))
assert red["file"] == "red\x1b[31m\x01.zbm" and bytes.fromhex(red["file_hex"]) == b"red\x1b[31m\x01.zbm", red
assert latin["file"] is None and bytes.fromhex(latin["file_hex"]) == b"caf\xe9.zbm", latin
PY
  checks=$((checks + 1))
  grep -q $'\e' out && fail "info --json wrote an escape byte"
  no_leftovers
}

# encode --preview: the picture as drawn, the same bytes as render of the
# bitmap file, written and put in place with it.
group_preview() {
  make_small_pbm
  make_round_trip_pbms
  printf 'P2 8 2 255 0 30 60 90 120 150 180 210 240 255 200 100 50 20 10 0\n' >grey.pgm
  local picture options form extension
  while read -r picture extension options; do
    form=plain
    case $options in *--packed*) form=packed ;; esac
    # shellcheck disable=SC2086 # options are words
    run 0 "$tool" -q -f encode "$picture" -o drawn.zbm --preview "drawn.$extension" $options || continue
    # shellcheck disable=SC2086
    "$tool" -q -f render drawn.zbm -o "rendered.$extension" --form $form ${options//--packed/} &&
      same "drawn.$extension" "rendered.$extension"
  done <<CASES
small.pbm png
small.pbm pbm --scale 3
small.pbm png --packed --scale 2
w13.pbm pbm --packed
w16.pbm png --packed --scale 5
grey.pgm png --dither atkinson
grey.pgm pbm --dither none --invert --scale 4
CASES
  # To standard output, in PNG.
  run 0 "$tool" encode small.pbm -o drawn.zbm -f --preview - && {
    "$tool" render drawn.zbm -o - >rendered.png
    same out rendered.png
  }
  # A batch writes a preview a picture into the folder given (made when missing).
  run 0 "$tool" encode small.pbm grey.pgm --preview-dir shown --scale 2 && for picture in small grey; do
    "$tool" render -f $picture.zbm -o rendered.png --scale 2 && same shown/$picture.png rendered.png
  done
  # Committed with the bitmap file: a preview that cannot be written leaves
  # no bitmap file, and an old one as it was.
  ln -s /dev/full full.png
  printf 'keep me' >kept.zbm && cp kept.zbm expected.kept
  fails 1 "zorvek-bitmap: full.png: cannot write: No space left on device" "$tool" -f encode small.pbm -o kept.zbm --preview full.png
  same kept.zbm expected.kept
  : >taken.png
  fails 1 "zorvek-bitmap: taken.png: already exists; give -f (--force) to replace it" "$tool" encode small.pbm -o new.zbm --preview taken.png
  no_file new.zbm
  # Wrong usage, before anything is read or written.
  fails 2 "--scale applies only with --preview or --preview-dir" "$tool" encode small.pbm -o new.zbm --scale 2
  fails 2 "--preview names one picture, and 2 inputs are given; give --preview-dir DIR" "$tool" encode small.pbm grey.pgm --preview p.png
  fails 2 "--preview: p.gif: cannot tell the picture format; name it .png or .pbm" "$tool" encode small.pbm -o new.zbm --preview p.gif
  fails 2 "the preview cannot go to standard output with the bitmap or the work file" "$tool" encode small.pbm -o - --preview -
  fails 2 "shot.png: is also the bitmap or the work file; write the preview elsewhere" "$tool" encode small.pbm -o shot.png --preview shot.png
  fails 2 "--preview excludes --preview-dir" "$tool" encode small.pbm --preview p.png --preview-dir d
  fails 2 "--scale: 65 is out of range: 1 to 64" "$tool" encode small.pbm --preview p.png --scale 65
  no_file new.zbm p.png d shot.png
  no_leftovers
}

"group_$group"
echo "cli $group: $((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
