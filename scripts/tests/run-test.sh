#!/usr/bin/env bash
# scripts/run as a user sees it, with cmake and the built command replaced
# by stand-ins that act out each case: what reaches the terminal (standard
# error) and standard output, and the exit status.
#
#   run-test.sh SCRIPTS_DIR
set -euo pipefail
scripts="$(cd "$1" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/tessivar-run-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0

# A checkout of its own: the script under test, a set-up with nothing to do.
mkdir -p "$work/checkout/scripts" "$work/stand-ins"
cp "$scripts/run" "$work/checkout/scripts/run"
printf '#!/bin/sh\nexit 0\n' >"$work/checkout/scripts/setup"
chmod +x "$work/checkout/scripts/setup"

# cmake as each case needs it (CASE: fresh, nothing, broken, unconfigurable).
cat >"$work/stand-ins/cmake" <<'STAND_IN'
#!/usr/bin/env bash
build=$CHECKOUT/build/dev
if [[ $1 == --preset ]]; then
  echo "-- Configuring done"
  [[ $CASE == unconfigurable ]] && { echo "CMake Error at CMakeLists.txt:3: no compiler" >&2; exit 1; }
  mkdir -p "$build"
  touch "$build/build.ninja"
  exit 0
fi
echo "[0/2] Re-checking globbed directories..."
if [[ $CASE == nothing ]]; then
  echo "ninja: no work to do."
  exit 0
fi
if [[ $CASE == broken ]]; then
  echo "[1/2] Building CXX object main.cpp.o"
  echo "main.cpp:3:1: error: expected ';' before '}' token"
  exit 1
fi
echo "[1/2] Building CXX object main.cpp.o"
echo "[2/2] Linking CXX executable bin/tessivar"
mkdir -p "$build/bin" "$build/lib"
touch "$build/lib/libtessivar_data.so" "$build/lib/Tessivar.so"
printf '#!/bin/sh\n[ "$1" = search ] && echo "City: Dublin"\nexit 0\n' >"$build/bin/tessivar"
chmod +x "$build/bin/tessivar"
STAND_IN
chmod +x "$work/stand-ins/cmake"

# expect CASE STATUS WHAT_STDOUT_IS WHAT_STDERR_HOLDS WHAT_STDERR_LACKS
expect() {
  local case=$1 status=$2 out=$3 holds=$4 lacks=$5 got=0
  CASE=$case CHECKOUT="$work/checkout" PATH="$work/stand-ins:$PATH" \
    bash "$work/checkout/scripts/run" >"$work/out" 2>"$work/err" </dev/null || got=$?
  local problem=""
  [[ $got == "$status" ]] || problem+=" exit status $got, not $status;"
  [[ "$(cat "$work/out")" == "$out" ]] || problem+=" standard output \"$(cat "$work/out")\", not \"$out\";"
  [[ -z $holds ]] || grep -qF -- "$holds" "$work/err" || problem+=" the terminal lacks \"$holds\";"
  [[ -z $lacks ]] || ! grep -qF -- "$lacks" "$work/err" || problem+=" the terminal shows \"$lacks\";"
  if [[ -n $problem ]]; then
    echo "FAILED: $case:$problem"
    sed 's/^/    stderr: /' "$work/err"
    failures=$((failures + 1))
  fi
}

rm -rf "$work/checkout/build"
expect broken 2 "" "main.cpp:3:1: error: expected ';' before '}' token" ""
expect broken 2 "" "run: the build failed" ""
expect unconfigurable 2 "" "CMake Error at CMakeLists.txt:3: no compiler" ""
expect fresh 0 "City: Dublin" "[2/2] Linking CXX executable bin/tessivar" "-- Configuring done"
expect fresh 0 "City: Dublin" "run: building build/dev" ""
# A rebuild with nothing to do says nothing at all.
expect nothing 0 "City: Dublin" "" ""
if [[ -s "$work/err" ]]; then
  echo "FAILED: nothing to rebuild, yet the terminal shows:"
  sed 's/^/    /' "$work/err"
  failures=$((failures + 1))
fi
echo "$failures failed"
((failures == 0))
