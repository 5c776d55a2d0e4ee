#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Drives the real zorvek-bitmap program: its main paths, and its must-fail
# cases with their exit codes, messages and the files they leave behind.
#
# Usage: cli_test.sh GROUP TOOL HOST LIBRARY EXAMPLES
#   GROUP    usage | convert | encode | failures | streams | permissions
#   HOST     the example host program, which converts through the library
#   LIBRARY  the shared library it loads
set -uo pipefail
group=$1 tool=$2 host=$3 library=$4 examples=$5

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
# stdout, and print MESSAGE; a failure (CODE 1) prints just that one line.
fails() {
  local want=$1 message=$2
  shift 2
  run "$want" "$@" || return 0
  grep -qF -- "$message" err || fail "'$*': stderr lacks '$message': $(cat err)"
  [ -s out ] && fail "'$*' wrote to stdout: $(head -c 200 out)"
  if [ "$want" -eq 1 ] && [ "$(wc -l <err)" -ne 1 ]; then fail "'$*' printed more than one line: $(cat err)"; fi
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
  left=$(find . -name '.*.??????' 2>/dev/null)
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
  fails 2 "A subcommand is required" "$tool"
  fails 2 "unknown command 'frobnicate'; the commands are convert, encode, render and info" "$tool" frobnicate
  run 0 "$tool" --help && has_line out "Images: a bitmap's first_size is the width in pixels and second_size the"
  run 0 "$tool" encode --help && grep -q -- "--threshold" out || fail "encode --help lacks --threshold"
  run 0 "$tool" --version && { grep -qE '^zorvek-bitmap [0-9]+\.[0-9]+\.[0-9]+$' out || fail "version: $(cat out)"; }
  fails 2 "--size is required" "$tool" convert w -o b
  fails 2 "--size: Value 70000 not in range 0 to 65535" "$tool" convert w -o b --size 1 70000
  fails 2 "--size" "$tool" convert w -o b --size 1
  fails 2 "WORKFILE is required" "$tool" convert --size 1 1 -o b
  fails 2 "--threshold: Value 300 not in range" "$tool" encode i -o b --threshold 300
  fails 2 "--scale: Value 0 not in range" "$tool" render b -o p.png --scale 0
  fails 2 "--form: bogus not in {plain,packed,auto}" "$tool" info b --form bogus
  fails 2 "p.gif: cannot tell the picture format; name it .png or .pbm, or give --format" "$tool" render b -o p.gif
  fails 2 "standard output: cannot tell the picture format" "$tool" render b -o -
  fails 2 "the header line cannot hold a line feed" "$tool" encode i -o b --header "$(printf 'a\nb')"
  fails 2 "cannot both go to standard output" "$tool" encode i -o - --work -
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
    run 0 "$tool" convert "$work" -o tool.plain.bmp --size "$first" "$second" && same tool.plain.bmp lib/plain.bmp
    run 0 "$tool" convert "$work" -o tool.packed.bmp --size "$first" "$second" --packed &&
      same tool.packed.bmp lib/packed.bmp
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
    "$tool" convert hdr.temp -o expected.bmp --size 258 772 --packed
    same out expected.bmp
  }
  # An existing output is replaced whole, and keeps its permissions.
  printf 'an older and much longer file than the bitmap' >old.bmp && chmod 640 old.bmp
  "$tool" convert hdr.temp -o fresh.bmp --size 1 2
  run 0 "$tool" convert hdr.temp -o old.bmp --size 1 2 && same old.bmp fresh.bmp
  checks=$((checks + 1))
  [ "$(stat -c %a old.bmp)" = 640 ] || fail "old.bmp lost its permissions: $(stat -c %a old.bmp)"
  # Through a link, the file it names is replaced and the link stays.
  ln -s fresh.bmp link.bmp
  run 0 "$tool" convert odd.temp -o link.bmp --size 24 1
  checks=$((checks + 1))
  [ -L link.bmp ] || fail "link.bmp is no longer a link"
  "$tool" convert odd.temp -o odd.bmp --size 24 1 && same fresh.bmp odd.bmp
  no_leftovers
}

group_encode() {
  make_small_pbm
  # The image convention, byte for byte: header line, 0xFD, width 13 and
  # height 3 little-endian, then the 39 bits of the rows.
  printf 'small.pbm\n\xFD\x0D\x00\x03\x00\xFF\xFC\x00\x6A\xAA' >expected.plain
  printf 'small.pbm\n\xFD\x0D\x00\x03\x00\xFF\x01\xFC\x00\x01\x6A' >expected.packed
  run 0 "$tool" encode small.pbm -o small.bmp --work small.temp && same small.bmp expected.plain
  printf 'small.pbm\nFFCF00A6AA' >expected.temp && same small.temp expected.temp
  # 39 pixels: the packed body covers 4 bytes and cannot keep the last 7.
  run 0 "$tool" encode small.pbm -o small.packed.bmp --packed && same small.packed.bmp expected.packed
  has_line err "zorvek-bitmap: warning: small.pbm: 13 x 3 is not a multiple of 8 pixels; the packed form keeps the first 32 and drops 4 black pixel(s) after them"
  run 0 "$tool" encode small.pbm -o titled.bmp --header "title line" && {
    head -c 11 titled.bmp >titled.head
    printf 'title line\n' >expected.head
    same titled.head expected.head
  }

  # The threshold and --invert, on grey levels 0 50 100 127 128 150 200 255.
  printf 'P2 8 1 255 0 50 100 127 128 150 200 255\n' >grey.pgm
  local options byte
  while read -r byte options; do
    # shellcheck disable=SC2086
    run 0 "$tool" encode grey.pgm -o grey.bmp --header g $options && {
      printf "g\n\xFD\x08\x00\x01\x00\x$byte" >expected.grey
      same grey.bmp expected.grey
    }
  done <<CASES
F0
FC --threshold 151
00 --threshold 0
FF --threshold 256
0F --invert
CASES

  # Round trips, pixel for pixel, in both forms, for widths that are and are
  # not multiples of 8 (13 x 8 and 16 x 5 hold whole bytes).
  make_round_trip_pbms
  local picture form
  for picture in w13 w16; do
    for form in plain packed; do
      local flag=""
      [ $form = packed ] && flag=--packed
      run 0 "$tool" encode $picture.pbm -o $picture.$form.bmp $flag || continue
      run 0 "$tool" render $picture.$form.bmp -o $picture.$form.pbm && same $picture.$form.pbm $picture.pbm
      run 0 "$tool" info $picture.$form.bmp && has_line out "form:        $form (detected)"
    done
  done

  # info, for both forms and a form given against the detection.
  run 0 "$tool" info small.packed.bmp && {
    has_line out "header line: \"small.pbm\" + LF, 10 bytes"
    has_line out "first size:  13 (width in pixels)"
    has_line out "second size: 3 (height in pixels)"
    has_line out "form:        packed (detected)"
    has_line out "body:        6 bytes from offset 15"
    has_line out "count:       4 bytes (13 x 3 / 8)"
    has_line out "records:     2 literal, 2 short run, 0 long run"
    has_line out "packing:     4 image bytes in 6 body bytes, ratio 0.67"
    has_line out "pixels:      39, 32 in the body, the rest white"
  }
  run 0 "$tool" info small.packed.bmp --form plain && has_line out "form:        plain (given)"
  run 0 "$tool" info small.bmp && has_line out "pixels:      39, all in the body"
  "$tool" convert "$examples/hello.temp" -o hello.packed.bmp --size 64 12 --packed
  run 0 "$tool" info hello.packed.bmp && has_line out "header line: \"ZorvekBitmap example 64x12\" + LF, 27 bytes"

  # render: --scale repeats pixels both ways; PNG by extension.
  run 0 "$tool" render small.bmp -o big.pbm --scale 3 && {
    head -c 8 big.pbm >big.head
    printf 'P4\n39 9\n' >expected.head
    same big.head expected.head
  }
  run 0 "$tool" render small.bmp -o small.PNG && {
    head -c 8 small.PNG | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a' || fail "small.PNG is not a PNG"
  }
  # A plain body shorter than the image: drawn, with a warning.
  printf 'short\n\xFD\x10\x00\x02\x00\xAB' >short.bmp
  run 0 "$tool" render short.bmp -o short.pbm --form plain &&
    has_line err "zorvek-bitmap: warning: short.bmp: the body holds 8 of the 16 x 2 pixels; the rest are drawn white"
  no_leftovers
}

group_failures() {
  make_small_pbm
  printf 'HDR\n0123' >work.temp
  printf 'keep me' >existing.bmp
  mkdir adir

  # Inputs that are not there, or are not files.
  fails 1 "zorvek-bitmap: missing.temp: cannot open: No such file or directory" "$tool" convert missing.temp -o out.bmp --size 8 1
  no_file out.bmp
  fails 1 "zorvek-bitmap: adir: is a directory" "$tool" convert adir -o out.bmp --size 8 1
  fails 1 "zorvek-bitmap: adir: is a directory" "$tool" info adir
  fails 1 "zorvek-bitmap: missing.png: cannot open: No such file or directory" "$tool" encode missing.png -o out.bmp
  # Outputs that cannot be made.
  fails 1 "zorvek-bitmap: adir: is a directory" "$tool" convert work.temp -o adir --size 8 1
  fails 1 "zorvek-bitmap: nowhere/out.bmp: cannot create a file in nowhere: No such file or directory" \
    "$tool" convert work.temp -o nowhere/out.bmp --size 8 1
  fails 1 "zorvek-bitmap: ./work.temp: is the work file itself; write elsewhere" "$tool" convert work.temp -o ./work.temp --size 8 1
  printf 'HDR\n0123' >expected.temp && same work.temp expected.temp
  fails 1 "zorvek-bitmap: small.pbm: is the image itself; write elsewhere" "$tool" encode small.pbm -o small.pbm

  # Files that are not images, or too large for a bitmap.
  printf 'just some text\n' >text.png
  fails 1 "zorvek-bitmap: text.png: not an image: neither PNG nor netpbm (PBM, PGM, PPM)" "$tool" encode text.png -o existing.bmp
  printf 'P4\n70000 1\n' >wide.pbm
  fails 1 "zorvek-bitmap: wide.pbm: the image is 70000 x 1 pixels; a bitmap holds at most 65535 in each dimension" \
    "$tool" encode wide.pbm -o existing.bmp
  printf 'P5\n4 2\n255\n\x00\x01\x02' >cut.pgm
  fails 1 "zorvek-bitmap: cut.pgm: not a valid P5 image: the data ends in row 1 of 2" "$tool" encode cut.pgm -o existing.bmp
  "$tool" encode small.pbm -o small.bmp && "$tool" render small.bmp -o small.png
  head -c 60 small.png >cut.png
  fails 1 "zorvek-bitmap: cut.png: not a valid PNG image:" "$tool" encode cut.png -o existing.bmp
  printf 'keep me' >expected.bmp && same existing.bmp expected.bmp

  # Bitmap files that are truncated, have no marker, or a packed record cut short.
  printf 'HDR\n\xFD\x08\x00' >truncated.bmp
  fails 1 "zorvek-bitmap: truncated.bmp: truncated: the file ends before the 0xFD marker and the two sizes" \
    "$tool" info truncated.bmp
  printf 'HDR\nX\x08\x00\x01\x00\x12' >nomarker.bmp
  fails 1 "zorvek-bitmap: nomarker.bmp: no 0xFD marker after the header line" "$tool" render nomarker.bmp -o out.png
  no_file out.png
  printf 'HDR\n\xFD\x20\x00\x01\x00\x12\x00' >cutrecord.bmp
  fails 1 "zorvek-bitmap: cutrecord.bmp: a packed record is cut short by the end of the file (at byte 10 of the file)" \
    "$tool" render cutrecord.bmp -o out.png --form packed
  fails 1 "zorvek-bitmap: cutrecord.bmp: a packed record is cut short" "$tool" info cutrecord.bmp --form packed
  run 0 "$tool" info cutrecord.bmp && has_line out "form:        plain (detected)"
  printf 'HDR\n\xFD\x00\x00\x05\x00' >empty.bmp
  fails 1 "zorvek-bitmap: empty.bmp: the image is 0 x 5 pixels: nothing to render" "$tool" render empty.bmp -o out.pbm
  no_file out.png out.pbm

  # A full device, reached through a link in this directory: the device
  # receives the bytes (and refuses them); it is never renamed over.
  ln -s /dev/full full.bmp
  fails 1 "zorvek-bitmap: full.bmp: cannot write: No space left on device" "$tool" convert work.temp -o full.bmp --size 8 1
  checks=$((checks + 1))
  [ -L full.bmp ] && [ -c /dev/full ] || fail "the link or the device is gone"
  no_leftovers
}

group_streams() {
  make_small_pbm
  # Standard input and output everywhere a file goes.
  run 0 "$tool" encode - -o - <small.pbm && {
    "$tool" encode small.pbm -o expected.bmp --header stdin
    same out expected.bmp
  }
  cp out small.bmp
  run 0 "$tool" render - -o - --format pbm <small.bmp && {
    "$tool" render small.bmp -o expected.pbm
    same out expected.pbm
  }
  run 0 "$tool" info - <small.bmp && has_line out "file:        standard input"
  run 0 "$tool" encode small.pbm -o small.bmp --work - && {
    printf 'small.pbm\nFFCF00A6AA' >expected.temp
    same out expected.temp
  }
  # Messages say which stream failed.
  fails 1 "zorvek-bitmap: standard input: not an image" "$tool" encode - -o out.bmp </dev/null
  checks=$((checks + 1))
  "$tool" convert small.pbm -o - --size 8 1 >/dev/full 2>err && fail "a full standard output went unnoticed"
  grep -qxF "zorvek-bitmap: standard output: cannot write: No space left on device" err || fail "full stdout: $(cat err)"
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
  run 0 "${as_other[@]}" "$tool" convert readonly.temp -o open/out.bmp --size 16 1 && {
    "$tool" convert readonly.temp -o expected.bmp --size 16 1
    same open/out.bmp expected.bmp
  }
  printf 'HDR\n0123' >expected.temp && same readonly.temp expected.temp
  fails 1 "zorvek-bitmap: locked/out.bmp: cannot create a file in locked: Permission denied" \
    "${as_other[@]}" "$tool" convert readonly.temp -o locked/out.bmp --size 16 1
  fails 1 "zorvek-bitmap: small.pbm: cannot open: Permission denied" "${as_other[@]}" "$tool" encode small.pbm -o open/x.bmp
  no_file open/x.bmp
  (cd open && no_leftovers)
}

"group_$group"
echo "cli $group: $((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
