#!/usr/bin/env bash
# The bash completion of tessivar, run as bash runs it: for each line typed
# so far, what the completion function offers.
#
#   completion-test.sh COMPLETION_SCRIPT TESSIVAR
set -euo pipefail
source "$1"
tessivar=$2
failures=0

# expect "WORDS TYPED" "WHAT IS OFFERED": the last word is the one being
# completed (empty after a trailing space); the offer is sorted.
expect() {
  local line=$1 want=$2
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_WORDS[0]=$tessivar
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _tessivar
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
  if [[ $got != "$want" ]]; then
    echo "FAILED: \"$line\" offers \"$got\", not \"$want\""
    failures=$((failures + 1))
  fi
}

expect "tessivar " "bench find form register search typelib unregister version"
expect "tessivar se" "search"
expect "tessivar --v" "--verbose --version"
expect "tessivar form " "add design edit find new search show"
expect "tessivar form s" "search show"
expect "tessivar search --fo" "--format"
expect "tessivar search --format " "csv json lines"
expect "tessivar search --format j" "json"
expect "tessivar find db T --field Name --" "--field --format --help --json --value"
expect "tessivar form find f.form Name db T --v" "--value"
expect "tessivar form search f.form Name db T --k" "--keyword"
expect "tessivar search --field " ""   # a value: file names, from bash itself
expect "tessivar search --type-ahead --ti" "--title"
expect "tessivar register " ""         # file names
complete -p tessivar | grep -q -- "-o default -F _tessivar tessivar" || {
  echo "FAILED: the completion is not registered for tessivar"
  failures=$((failures + 1))
}
echo "$failures failed"
((failures == 0))
