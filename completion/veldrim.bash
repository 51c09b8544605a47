# bash completion for veldrim: its options, and file names after --list and --target.

_veldrim() {
  local current=${COMP_WORDS[COMP_CWORD]}
  local previous=
  ((COMP_CWORD > 0)) && previous=${COMP_WORDS[COMP_CWORD - 1]}
  case $previous in
    --list | --target)
      compopt -o filenames 2>/dev/null || true
      mapfile -t COMPREPLY < <(compgen -f -- "$current")
      # "-" reads the list from standard input.
      [ "$previous" = --list ] && mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -W - -- "$current")
      return 0
      ;;
  esac
  case $current in
    --list=* | --target=*)
      compopt -o filenames 2>/dev/null || true
      local option=${current%%=*}
      mapfile -t COMPREPLY < <(compgen -P "$option=" -f -- "${current#*=}")
      [ "$option" = --list ] &&
        mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -P "$option=" -W - -- "${current#*=}")
      return 0
      ;;
  esac
  # Without a dash there is nothing to complete: the files are named only by the options.
  mapfile -t COMPREPLY < <(compgen -W '-n --dry-run -q --quiet -v --verbose -b --backup
    -j --jobs --list --target --lf --lumps --explain -h --help --version' -- "$current")
}
complete -F _veldrim veldrim
