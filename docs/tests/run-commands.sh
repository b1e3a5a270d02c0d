#!/usr/bin/env bash
# Runs the commands of the kit's documents as a reader would, so that they
# cannot go stale: every fenced block marked ```sh in the given Markdown
# files, one after another, each in a fresh `bash -e -o pipefail` in a
# sandbox that looks like a checkout after `bash scripts/run` (build/dev with
# the libraries registered in build/dev/registry). A block directly followed
# by a ```text block must print exactly that text. The set-up commands are
# indented blocks, not fenced ones, and are not run here. What the commands
# write goes into build/ or a temporary folder: afterwards the checkout must
# hold exactly what it held before.
#
#   run-commands.sh SOURCE_DIR BUILD_DIR FILE.md...
set -euo pipefail
src="$(cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
shift 2

sandbox="$(mktemp -d "${TMPDIR:-/tmp}/tessivar-doc-commands.XXXXXX")"
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox/build/dev"
for part in bin lib examples docs man cmake_install.cmake CMakeCache.txt; do
  ln -s "$build/$part" "$sandbox/build/dev/$part"
done
for part in examples docs scripts README.md; do ln -s "$src/$part" "$sandbox/$part"; done
export TESSIVAR_REGISTRY="$sandbox/build/dev/registry"
libs=()
for lib in libtessivar_data.so Tessivar.so Kelmarin.so Dorvasel.so Pallurin.so; do
  libs+=("$build/lib/$lib")
done
"$build/bin/tessivar" register "${libs[@]}" >/dev/null
# What a reader's shell has: no script or transcript left over, no display.
unset TESSIVAR_UI TESSIVAR_UI_SCRIPT TESSIVAR_UI_LOG DISPLAY WAYLAND_DISPLAY
export LC_ALL="${LC_ALL:-C.UTF-8}"

# Every file of the checkout, the sources the sandbox links to included,
# apart from the build tree.
checkout_files() {
  (cd "$sandbox" && find -L . -path ./build -prune -o -path ./.blocks -prune -o -print | sort)
}
before="$(checkout_files)"

failures=0
blocks=0
for doc in "$@"; do
  # Split the document into numbered block files: N.sh and, when the next
  # block is ```text, N.expected.
  parts="$sandbox/.blocks/$(basename "$doc")"
  mkdir -p "$parts"
  awk -v dir="$parts" '
    BEGIN { n = 0; kind = ""; last = "" }
    /^```/ {
      if (kind == "") {
        tag = substr($0, 4)
        if (tag == "sh") { n++; kind = "sh"; out = dir "/" n ".sh"; printf "" > out; next }
        if (tag == "text" && last == "sh") { kind = "text"; out = dir "/" n ".expected"; printf "" > out; next }
        kind = "other"; next
      }
      if (kind != "other") close(out)
      last = kind; kind = ""; next
    }
    kind == "sh" || kind == "text" { print > out; next }
    kind == "" && NF > 0 { last = "" }
  ' "$src/$doc"
  for block in $(ls "$parts"/*.sh 2>/dev/null | sort -V); do
    blocks=$((blocks + 1))
    n="$(basename "$block" .sh)"
    actual="$parts/$n.actual"
    if ! (cd "$sandbox" && bash -e -o pipefail "$block") >"$actual" 2>"$parts/$n.err" </dev/null; then
      echo "FAILED: $doc, command block $n:"
      sed 's/^/    /' "$block"
      echo "  standard error:"
      sed 's/^/    /' "$parts/$n.err"
      failures=$((failures + 1))
      continue
    fi
    if [[ -f "$parts/$n.expected" ]] && ! diff -u "$parts/$n.expected" "$actual" >"$parts/$n.diff"; then
      echo "WRONG OUTPUT: $doc, command block $n:"
      sed 's/^/    /' "$block"
      sed 's/^/    /' "$parts/$n.diff"
      failures=$((failures + 1))
    fi
  done
done
left="$(comm -13 <(echo "$before") <(checkout_files))"
if [[ -n "$left" ]]; then
  echo "LEFT IN THE CHECKOUT (write into build/ or a temporary folder instead):"
  sed 's/^/    /' <<<"$left"
  failures=$((failures + 1))
fi
echo "$blocks command blocks run, $failures failed"
[[ $blocks -gt 0 && $failures -eq 0 ]]
