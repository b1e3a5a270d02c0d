#!/usr/bin/env bash
# Checks that every ```cpp block of the given Markdown files is quoted word
# for word from one of the snippet programs in docs/snippets (its folders
# included), which the build compiles and a test runs, and every ```cmake
# block from one of their CMakeLists.txt files; so a C++ or CMake example in
# the documents always builds.
#
#   check-snippets.sh SNIPPET_DIR FILE.md...
set -euo pipefail
snippets="$1"
shift
failures=0
declare -A counts=([cpp]=0 [cmake]=0)
declare -A sources=([cpp]="*.cpp" [cmake]="CMakeLists.txt")
for doc in "$@"; do
  block=""
  kind=""
  line_no=0
  start=0
  while IFS= read -r line || [[ -n "$line" ]]; do
    line_no=$((line_no + 1))
    if [[ -z $kind && ( "$line" == '```cpp' || "$line" == '```cmake' ) ]]; then
      kind=${line#'```'}; block=""; start=$line_no; continue
    fi
    if [[ -n $kind && "$line" == '```' ]]; then
      counts[$kind]=$((counts[$kind] + 1))
      found=0
      while IFS= read -r -d '' file; do
        if [[ "$(cat "$file")" == *"$block"* ]]; then found=1; break; fi
      done < <(find "$snippets" -name "${sources[$kind]}" -print0)
      if [[ $found -eq 0 ]]; then
        echo "$doc:$start: this $kind block is not quoted from a file in $snippets"
        failures=$((failures + 1))
      fi
      kind=""
      continue
    fi
    if [[ -n $kind ]]; then
      if [[ -z "$block" ]]; then block="$line"; else block+=$'\n'"$line"; fi
    fi
  done < "$doc"
done
echo "${counts[cpp]} C++ and ${counts[cmake]} CMake blocks checked, $failures not quoted"
[[ $failures -eq 0 ]]
