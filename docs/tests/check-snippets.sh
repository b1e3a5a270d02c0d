#!/usr/bin/env bash
# Checks that every ```cpp block of the given Markdown files is quoted word
# for word from one of the snippet programs in docs/snippets, which the
# build compiles and a test runs; so a C++ example in the documents always
# compiles.
#
#   check-snippets.sh SNIPPET_DIR FILE.md...
set -euo pipefail
snippets="$1"
shift
failures=0
count=0
for doc in "$@"; do
  block=""
  inside=0
  line_no=0
  start=0
  while IFS= read -r line || [[ -n "$line" ]]; do
    line_no=$((line_no + 1))
    if [[ $inside -eq 0 && "$line" == '```cpp' ]]; then
      inside=1; block=""; start=$line_no; continue
    fi
    if [[ $inside -eq 1 && "$line" == '```' ]]; then
      inside=0
      count=$((count + 1))
      found=0
      for file in "$snippets"/*.cpp; do
        if [[ "$(cat "$file")" == *"$block"* ]]; then found=1; break; fi
      done
      if [[ $found -eq 0 ]]; then
        echo "$doc:$start: this C++ block is not quoted from a program in $snippets"
        failures=$((failures + 1))
      fi
      continue
    fi
    if [[ $inside -eq 1 ]]; then
      if [[ -z "$block" ]]; then block="$line"; else block+=$'\n'"$line"; fi
    fi
  done < "$doc"
done
echo "$count C++ blocks checked, $failures not quoted"
[[ $failures -eq 0 ]]
