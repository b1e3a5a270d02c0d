#!/usr/bin/env bash
# Runs the snippet programs the guides quote on the sample database, with
# the scripted user picking, in a registry of their own, and checks the
# records they land on.
#
#   run-snippets.sh BUILD_DIR SNIPPET_BIN_DIR
set -euo pipefail
build="$1"
bin="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/tessivar-snippets.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export TESSIVAR_REGISTRY="$work/registry" TESSIVAR_UI=scripted LC_ALL=C.UTF-8
"$build/bin/tessivar" register "$build"/lib/{libtessivar_data,Tessivar,Kelmarin,Dorvasel,Pallurin}.so >/dev/null
sample="sqlite:$build/examples/sample/customers.db"
failed=0

expect() {  # expect WHAT EXPECTED ACTUAL
  if [[ "$3" != *"$2"* ]]; then
    echo "FAILED: $1: expected to see \"$2\" in:"
    sed 's/^/    /' <<<"$3"
    failed=1
  fi
}

# Type-ahead by city: "dub" scrolls to row 219, the first DUBLIN; Enter picks it.
out="$(TESSIVAR_UI_SCRIPT='type dub;select 219;enter' "$bin/host_engine" "$sample" Customers City 4 Zürich)"
expect "host_engine search" "City: Dublin" "$out"
expect "host_engine find" "Found1: True" "$out"
expect "host_engine find" "City: Zürich" "$out"
out="$(TESSIVAR_UI_SCRIPT='close' "$bin/host_engine" "$sample" Customers City 4 Atlantis)"
expect "host_engine closed" "(no current record)" "$out"
expect "host_engine no match" "Found1: False" "$out"
# The filter mode: "zur" keeps the ZÜRICH rows alone; Enter in the box picks the first.
out="$(TESSIVAR_UI_SCRIPT='type zur;textkey 13' "$bin/host_engine" "$sample" Customers City 4 Oslo --filter)"
expect "host_engine filter" "City: Zürich" "$out"

# A keyword search through a KeywordOne control: the first company with "optics".
out="$(TESSIVAR_UI_SCRIPT='select 0;enter' "$bin/host_control" "$sample" Customers optics)"
expect "host_control" "Company: " "$out"
expect "host_control keyword" "Optics" "$out"
exit $failed
