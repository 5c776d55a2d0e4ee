# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# This machine's apt sources, read one way for every script: sourced.

# apt_source SUITE prints "URI" or "URI KEYRING" for the first enabled deb
# entry that serves SUITE, where KEYRING is the file its signed-by names (an
# entry may instead hold its key inline, which is not copied). Both forms:
# one-line entries in sources.list and *.list (options in [...], comments
# after #), deb822 stanzas in *.sources (comment lines, folded lines,
# Enabled: no). Only URIs that both debootstrap and a new sources file can
# use count: http, https and file. Prints nothing where no entry serves it.
apt_source() {
  local suite=$1 file found
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    case $file in
    *.sources)
      found=$(awk -v suite="$suite" '
        function flush(  uri, f) {
          for (f in v) { gsub(/[ \t]+/, " ", v[f]); sub(/^ /, "", v[f]); sub(/ $/, "", v[f]) }
          if ((" " v["types"] " ") ~ / deb / && tolower(v["enabled"]) != "no" && (" " v["suites"] " ") ~ (" " suite " ")) {
            split(v["uris"], uri, " ")
            if (uri[1] ~ /^(https?|file):/) {
              print uri[1] (v["signed-by"] ~ /^\/[^ ]*$/ ? " " v["signed-by"] : "")
              found = 1
              exit
            }
          }
          delete v
        }
        /^#/ { next }
        /^[ \t]*$/ { flush(); next }
        /^[ \t]/ { v[field] = v[field] " " $0; next }
        { field = tolower(substr($0, 1, index($0, ":") - 1)); v[field] = substr($0, index($0, ":") + 1) }
        END { if (!found) flush() }' "$file")
      ;;
    *)
      found=$(awk -v suite="$suite" '
        { sub(/#.*/, "") }
        $1 == "deb" {
          key = ""
          if (match($0, /\[[^]]*\]/)) {
            options = substr($0, RSTART + 1, RLENGTH - 2)
            if (match(options, /signed-by=[^ ]+/)) key = " " substr(options, RSTART + 10, RLENGTH - 10)
            sub(/\[[^]]*\]/, "")
            $0 = $0
          }
          if ($3 == suite && $2 ~ /^(https?|file):/) { print $2 key; exit }
        }' "$file")
      ;;
    esac
    [ -z "$found" ] || { echo "$found"; return 0; }
  done
}
