#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's table of what each piece needs names every Debian package
# that the scripts install (scripts/stages/packages.sh), so that a package
# added for the tool, the tests or the benchmarks is not missing from it.
# Usage: readme_packages.sh SOURCE_DIR
set -euo pipefail
root=$1
# shellcheck source=scripts/stages/packages.sh
source "$root/scripts/stages/packages.sh"
table=$(sed -n '/^What each piece needs/,/^| CMake option/p' "$root/README.md")
[ -n "$table" ] || { echo "FAIL: no table of what each piece needs in README.md" >&2; exit 1; }
missing=()
for list in $(compgen -A variable | grep -E '_packages$'); do
  declare -n names=$list
  for name in "${names[@]}"; do
    name=${name%%/*}  # name/suite: the suite is said in words
    grep -qE "[\` ]${name//+/\\+}[\` ]" <<<"$table" || missing+=("$name ($list)")
  done
done
if [ ${#missing[@]} -gt 0 ]; then
  printf 'FAIL: README.md does not name %s\n' "${missing[@]}" >&2
  exit 1
fi
echo "README.md names every package of scripts/stages/packages.sh"
