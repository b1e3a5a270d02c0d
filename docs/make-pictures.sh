#!/usr/bin/env bash
# Makes every picture of the guides from a build tree, with no display: the
# four search dialogs and the error box (tessivar-screenshots), the property
# page and the demo form (tessivar-doc-pictures), both on Qt's offscreen
# platform, and the terminal screens as text captures of a tmux pane.
#
#   bash docs/make-pictures.sh [BUILD_DIR [OUTDIR]]     (default: build/dev docs/images)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build/dev}" && pwd)"
out="${2:-$root/docs/images}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

work="$(mktemp -d "${TMPDIR:-/tmp}/tessivar-pictures.XXXXXX")"
socket="tessivar-pictures-$$"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export TESSIVAR_REGISTRY="$work/registry" LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen
unset TESSIVAR_UI_SCRIPT TESSIVAR_UI_LOG
"$build/bin/tessivar" register "$build"/lib/{libtessivar_data,Tessivar,Kelmarin,Dorvasel,Pallurin}.so >/dev/null

"$build/bin/tessivar-screenshots" "$out"
"$build/bin/tessivar-doc-pictures" "$out" "$root/examples/customers/customers.form" \
  "$build/examples/sample/customers.db"

# capture NAME COMMAND KEYS...: runs COMMAND in an 80x24 tmux pane with the
# terminal backend, sends KEYS (tmux key names, one group at a time), and
# writes the screen to NAME.txt.
capture() {
  local name="$1" command="$2"
  shift 2
  tmux -L "$socket" -f /dev/null -u new-session -d -s pictures -x 80 -y 24 \
    "env TESSIVAR_UI=terminal TESSIVAR_REGISTRY='$TESSIVAR_REGISTRY' LC_ALL=C.UTF-8 TERM=xterm-256color $command; sleep 30"
  tmux -L "$socket" set-option -t pictures status off >/dev/null
  sleep 1
  for keys in "$@"; do
    # shellcheck disable=SC2086
    tmux -L "$socket" send-keys -t pictures $keys
    sleep 0.5
  done
  tmux -L "$socket" capture-pane -p -t pictures | sed -e 's/[[:space:]]*$//' >"$out/$name.txt"
  echo "$out/$name.txt"
  tmux -L "$socket" kill-server 2>/dev/null || true
}

sample="sqlite:$build/examples/sample/customers.db"
capture terminal-searchform3 \
  "'$build/bin/tessivar' search '$sample' Customers --field City --caption City --title 'Find a customer by city' --type-ahead" \
  "d u b"
capture terminal-searchform2 \
  "'$build/bin/tessivar' search '$sample' Customers --field LastName --column 1 --caption 'Last Name' --column2 4 --caption2 City --title 'Find a customer'"
cp "$root/examples/customers/customers.form" "$work/page.form"
capture terminal-property-page "'$build/bin/tessivar' form edit '$work/page.form' CitySearch"
