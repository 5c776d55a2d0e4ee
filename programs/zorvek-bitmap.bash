# SPDX-License-Identifier: MIT
# Bash completion for zorvek-bitmap: commands, their options, the values
# those options take, and files of the kinds each command reads. Plain
# patterns only: it works whatever shell options the user has set.
_zorvek_bitmap_files() {  # PATTERN...: files whose names match one, and directories
  local IFS=$'\n' file pattern
  for file in $(compgen -f -- "$cur" | LC_ALL=C sort); do
    if [[ -d $file ]]; then
      COMPREPLY+=("$file")
      continue
    fi
    for pattern in "$@"; do
      # shellcheck disable=SC2053 # the pattern is meant to match
      if [[ $file == $pattern ]]; then
        COMPREPLY+=("$file")
        break
      fi
    done
  done
  compopt -o filenames 2>/dev/null
}

_zorvek_bitmap() {
  local cur prev before command word i
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  before=""
  ((COMP_CWORD >= 2)) && before=${COMP_WORDS[COMP_CWORD-2]}
  command=""
  COMPREPLY=()
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      convert | encode | render | info | help) command=$word; break ;;
    esac
  done

  case $prev in
    --dither)
      # The table of methods, kDitherMethods (a test holds this list to it).
      mapfile -t COMPREPLY < <(compgen -W "floyd-steinberg atkinson jarvis stucki burkes sierra sierra-2 sierra-lite ordered bayer2 bayer4 bayer16 halftone blue-noise none" -- "$cur")
      return ;;
    --form) mapfile -t COMPREPLY < <(compgen -W "plain packed auto" -- "$cur"); return ;;
    --format) mapfile -t COMPREPLY < <(compgen -W "png pbm" -- "$cur"); return ;;
    --background) mapfile -t COMPREPLY < <(compgen -W "white black" -- "$cur"); return ;;
    --rotate) mapfile -t COMPREPLY < <(compgen -W "90 180 270" -- "$cur"); return ;;
    --flip) mapfile -t COMPREPLY < <(compgen -W "horizontal vertical" -- "$cur"); return ;;
    --threshold) mapfile -t COMPREPLY < <(compgen -W "auto local" -- "$cur"); return ;;
    --scale | --size | --header | --width | --height | --max-memory | --strength | --cell) return ;;
    --levels | --brightness | --contrast | --gamma | --dot-gain | --dot-aspect) return ;;
    -o | --output | --work) _zorvek_bitmap_files '*'; return ;;
    --preview) _zorvek_bitmap_files '*.png' '*.pbm'; return ;;
    -O | --output-dir | --preview-dir) mapfile -t COMPREPLY < <(compgen -d -- "$cur"); return ;;
  esac
  # The second value of --size is a number too (FIRSTxSECOND is one word).
  if [[ $before == --size && $prev != *[xX]* ]]; then return; fi

  local common="-f --force -q --quiet -h --help"
  local options
  case $command in
    "") mapfile -t COMPREPLY < <(compgen -W "convert encode render info help -V --version $common" -- "$cur"); return ;;
    help) mapfile -t COMPREPLY < <(compgen -W "convert encode render info help" -- "$cur"); return ;;
    convert) options="-o --output --size --packed" ;;
    encode)
      options="-o --output -O --output-dir --packed --dither --threshold --invert --header --work --width --height --pad"
      options+=" --background --no-orientation --max-memory --preview --preview-dir --scale"
      options+=" --normalize --levels --brightness --contrast --gamma --linear --dot-gain --dot-aspect"
      options+=" --serpentine --strength --cell"
      options+=" --rotate --flip --form --options" ;;
    render) options="-o --output -O --output-dir --form --scale --format" ;;
    info) options="--form --check --json" ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options $common" -- "$cur")
    return
  fi
  case $command in
    convert) _zorvek_bitmap_files '*.temp' '*.txt' '*.hex' ;;
    encode)  # the extensions of the formats read (tests/cli/choices_test.cpp holds them to the tool's table)
      _zorvek_bitmap_files '*.[pP][nN][gG]' '*.[jJ][pP][gG]' '*.[jJ][pP][eE][gG]' '*.[tT][iI][fF]' '*.[tT][iI][fF][fF]' \
        '*.[wW][eE][bB][pP]' '*.[gG][iI][fF]' '*.[bB][mM][pP]' '*.[dD][iI][bB]' '*.[hH][eE][iI][cC]' '*.[hH][eE][iI][fF]' \
        '*.[aA][vV][iI][fF]' '*.[pP][bB][mM]' '*.[pP][gG][mM]' '*.[pP][pP][mM]' '*.[pP][nN][mM]' '*.[pP][aA][mM]' ;;
    render | info) _zorvek_bitmap_files '*.zbm' ;;
  esac
}
complete -F _zorvek_bitmap zorvek-bitmap
