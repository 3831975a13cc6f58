# bash completion for tintwise: commands, their options, the options' values, and files.
_tintwise() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local command=${COMP_WORDS[1]:-}
  local values=""
  case $prev in
    --compression) values="none huffman g3 g3-2d g4 lzw jpeg packbits deflate zstd" ;;
    --photometric) values="white-is-zero black-is-zero rgb palette cmyk ycbcr cielab" ;;
    --bits) values="1 2 4 8 16" ;;
    --samples) values="1 3 4" ;;
    --fill-order) values="1 2" ;;
    --page) [ "$command" = info ] || values="all" ;;
    --jpeg-quality) values="50 75 80 90 95 100" ;;
    --deflate-level) values="1 2 3 4 5 6 7 8 9 10 11 12" ;;
    --zstd-level) values="1 3 6 9 12 15 19 22" ;;
    --rgb | --hsl | --suffix) return 0 ;;
    --output-dir)
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return 0
      ;;
  esac
  if [ -n "$values" ] || [ "$prev" = --page ]; then
    mapfile -t COMPREPLY < <(compgen -W "$values" -- "$cur")
    return 0
  fi
  if [ "$COMP_CWORD" -eq 1 ]; then
    mapfile -t COMPREPLY < <(compgen -W "info convert adjust --help --version" -- "$cur")
    return 0
  fi
  if [[ $cur == -* ]]; then
    local options
    case $command in
      info) options="--page --all-pages --json" ;;
      convert) options="--page --all-pages --compression --bits --samples --photometric
                        --jpeg-quality --deflate-level --zstd-level --bigtiff --no-bigtiff
                        --fill-order --strict --auto-orient
                        --allow-damaged --output-dir --suffix" ;;
      adjust) options="--rgb --hsl --page --compression --jpeg-quality --deflate-level
                       --zstd-level --bigtiff --no-bigtiff --auto-orient --allow-damaged
                       --output-dir --suffix" ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "$options --help" -- "$cur")
    return 0
  fi
  # Files: TIFF files and folders first, any file when none matches.
  mapfile -t COMPREPLY < <(compgen -f -X '!*.@(tif|tiff|TIF|TIFF)' -- "$cur"; compgen -d -- "$cur")
  [ ${#COMPREPLY[@]} -gt 0 ] || mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  compopt -o filenames 2>/dev/null
  return 0
}
complete -F _tintwise tintwise
