# SPDX-License-Identifier: MIT
# Bash completion for zorvek-bitmap: commands, their options, the values
# those options take, and files of the kinds each command reads.
_zorvek_bitmap() {
  local cur prev command word i
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  command=""
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      convert | encode | render | info | help) command=$word; break ;;
    esac
  done

  case $prev in
    --dither) mapfile -t COMPREPLY < <(compgen -W "floyd-steinberg atkinson ordered none" -- "$cur"); return ;;
    --form) mapfile -t COMPREPLY < <(compgen -W "plain packed auto" -- "$cur"); return ;;
    --format) mapfile -t COMPREPLY < <(compgen -W "png pbm" -- "$cur"); return ;;
    --background) mapfile -t COMPREPLY < <(compgen -W "white black" -- "$cur"); return ;;
    --threshold | --scale | --size | --header | --width | --height) return ;;
    -o | --output | --work) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;;
    -O | --output-dir) mapfile -t COMPREPLY < <(compgen -d -- "$cur"); return ;;
  esac

  local common="-f --force -q --quiet -h --help"
  local options files
  case $command in
    "") mapfile -t COMPREPLY < <(compgen -W "convert encode render info help -V --version $common" -- "$cur"); return ;;
    help) mapfile -t COMPREPLY < <(compgen -W "convert encode render info" -- "$cur"); return ;;
    convert) options="-o --output --size --packed"; files='!*.@(temp|txt|hex)' ;;
    encode)
      options="-o --output -O --output-dir --packed --dither --threshold --invert --header --work --width --height --pad"
      options+=" --background --no-orientation"
      files='!*.@([pP][nN][gG]|[jJ][pP][gG]|[jJ][pP][eE][gG]|[tT][iI][fF]|[tT][iI][fF][fF]|[wW][eE][bB][pP]|[gG][iI][fF]|pbm|pgm|ppm|pnm|pam)' ;;
    render) options="-o --output -O --output-dir --form --scale --format"; files='!*.zbm' ;;
    info) options="--form --check --json"; files='!*.zbm' ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options $common" -- "$cur")
    return
  fi
  # Files of the command's kind, and directories to reach them.
  local IFS=$'\n'
  mapfile -t COMPREPLY < <(compgen -f -X "$files" -- "$cur"; compgen -d -- "$cur")
  compopt -o filenames 2>/dev/null
}
complete -F _zorvek_bitmap zorvek-bitmap
