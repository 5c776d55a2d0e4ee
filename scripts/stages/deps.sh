#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages named on the command line that are missing,
# with one apt-get update before the first install. Run as root or with sudo.
#   name:arch    a package of a foreign architecture, which dpkg is told of
#   name/suite   a package from another suite of this release (bookworm-backports),
#                taken from the mirror that the machine already uses; counts
#                as missing until the installed version is that suite's
# With --sources-only first, it only adds the apt sources of those suites.
set -euo pipefail
sources_only=no
[ "${1:-}" = --sources-only ] && { sources_only=yes; shift; }
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# shellcheck source=scripts/stages/apt-sources.sh
source "$(dirname "$0")/apt-sources.sh"

# Writes a sources file for suite, with the URI and key of the entry that
# already serves this release; nothing happens if the suite is configured.
add_suite() {
  local suite=$1 file=/etc/apt/sources.list.d/zorvek-$1.sources release uri key
  [ -e "$file" ] && return 0
  [ -n "$(apt_source "$suite")" ] && return 0
  release=$(. /etc/os-release && echo "$VERSION_CODENAME")
  read -r uri key <<<"$(apt_source "$release")"
  if [ -z "$uri" ]; then
    echo "deps.sh: no apt source for $release found, so none for $suite can be added" >&2
    exit 1
  fi
  echo "adding apt suite $suite from $uri" >&2
  printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: main\n%s' "$uri" "$suite" "${key:+Signed-By: $key
}" | $sudo tee "$file" >/dev/null
}

missing=()
for package in "$@"; do
  name=${package%/*}
  if [ "$name" != "$package" ]; then
    suite=${package#*/}
    add_suite "$suite"
    [ $sources_only = yes ] && continue
    installed=$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null || true)
    # apt-cache madison knows the suite's versions once its lists are fetched.
    if [ -z "$installed" ] || ! apt-cache madison "$name" 2>/dev/null | grep -E " $suite/" | grep -qF "| $installed |"; then
      missing+=("$package")
    fi
    continue
  fi
  [ $sources_only = yes ] && continue
  case $name in
    *:*) arch=${name#*:}
         dpkg --print-foreign-architectures | grep -qx "$arch" || $sudo dpkg --add-architecture "$arch" ;;
  esac
  dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ $sources_only = yes ] && exit 0
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}" >&2
$sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
