# Bash completion for tessivar: its sub-commands (form's too), their flags,
# and the choices of a flag that has them (--format lines|json|csv). What
# there is to complete is read from the command's own --help, so it is
# always that of the program being completed; file names otherwise.

# The --help text of the sub-command named by the words given.
_tessivar_help() {
  local program=$1
  shift
  "$program" "$@" --help 2>/dev/null
}

_tessivar() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local program=${COMP_WORDS[0]}
  [[ $program == "~/"* ]] && program=$HOME/${program#"~/"}
  COMPREPLY=()

  # The sub-command the words so far name: the leading words that are
  # sub-commands of the one before.
  local path=() help subcommands word i
  help=$(_tessivar_help "$program")
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    subcommands=$(awk '/^Subcommands:$/ { on = 1; next } /^$/ { on = 0 } on && /^  [a-z]/ { print $1 }' <<<"$help")
    [[ $word == -* || -z $subcommands ]] && break
    grep -qx -- "$word" <<<"$subcommands" || break
    path+=("$word")
    help=$(_tessivar_help "$program" "${path[@]}")
  done
  subcommands=$(awk '/^Subcommands:$/ { on = 1; next } /^$/ { on = 0 } on && /^  [a-z]/ { print $1 }' <<<"$help")

  # The value of the flag before: its choices when it lists them
  # ("--format lines|json|csv"), a file name for other values.
  if [[ $prev == -* ]]; then
    local type
    # A flag's line: "  NAMES TYPE ..." up to two spaces before its
    # description; a flag without a value has no TYPE.
    type=$(awk -v flag="$prev" '
      /^  -/ {
        line = substr($0, 3); split(line, parts, /  +/); split(parts[1], head, " ")
        n = split(head[1], names, ",")
        for (i = 1; i <= n; i++) if (names[i] == flag) { print head[2]; exit }
      }' <<<"$help")
    if [[ $type == *"|"* ]]; then
      mapfile -t COMPREPLY < <(compgen -W "${type//|/ }" -- "$cur")
      return
    fi
    if [[ -n $type && $type != Excludes: && $type != Needs: ]]; then
      return  # a value: file names, by -o default
    fi
  fi

  if [[ $cur == -* ]]; then
    local flags
    flags=$(awk '/^  -/ { n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i] }' <<<"$help")
    mapfile -t COMPREPLY < <(compgen -W "$flags" -- "$cur")
    return
  fi
  if [[ -n $subcommands ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$subcommands" -- "$cur")
  fi
}

complete -o default -F _tessivar tessivar
