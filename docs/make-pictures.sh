#!/usr/bin/env bash
# Makes every picture of the guides from a build tree, with no display: the
# four search dialogs and SearchForm4 filtering, the property page, the demo
# form, its error box and the design window (tessivar-doc-pictures), on Qt's
# offscreen platform, and the terminal screens as text captures of a tmux
# pane.
#
#   bash docs/make-pictures.sh [BUILD_DIR [OUTDIR]]     (default: build/dev docs/images)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build/dev}" && pwd)"
out="${2:-$root/docs/images}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

work="$(mktemp -d "${TMPDIR:-/tmp}/tessivar-pictures.XXXXXX")"
cleanup() {
  rm -rf "$work"
}
trap cleanup EXIT
export TESSIVAR_REGISTRY="$work/registry" LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen
if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
  mkdir -m 700 "$work/runtime"
  export XDG_RUNTIME_DIR="$work/runtime"
fi
unset TESSIVAR_UI_SCRIPT TESSIVAR_UI_LOG
"$build/bin/tessivar" register "$build"/lib/{libtessivar_data,Tessivar,Kelmarin,Dorvasel,Pallurin}.so >/dev/null

"$build/bin/tessivar-doc-pictures" "$out" "$root/examples/customers/customers.form" \
  "$build/examples/sample/customers.db"

# capture NAME READY COMMAND [KEYS SHOWN]: runs COMMAND in an 80x24 tmux pane
# with the terminal backend, waits until the screen shows READY, sends KEYS
# (tmux key names) and waits until it shows SHOWN, then writes the screen to
# NAME.txt. Fails when the screen never shows what it waits for.
capture() {
  local name="$1" ready="$2" command="$3" keys="${4:-}" shown="${5:-}"
  # A server of its own for each capture: a new session on a server that is
  # still going away fails.
  local socket="tessivar-pictures-$$-$name"
  tmux -L "$socket" -f /dev/null -u new-session -d -s pictures -x 80 -y 24 \
    "env TESSIVAR_UI=terminal TESSIVAR_REGISTRY='$TESSIVAR_REGISTRY' LC_ALL=C.UTF-8 TERM=xterm-256color $command; sleep 60"
  tmux -L "$socket" set-option -t pictures status off >/dev/null
  wait_for() {
    for _ in $(seq 200); do
      if tmux -L "$socket" capture-pane -p -t pictures | grep -qF -- "$1"; then return 0; fi
      sleep 0.05
    done
    echo "make-pictures: $name: the screen never showed \"$1\":" >&2
    tmux -L "$socket" capture-pane -p -t pictures >&2
    return 1
  }
  local ok=0
  wait_for "$ready" || ok=1
  if [[ $ok -eq 0 && -n "$keys" ]]; then
    # shellcheck disable=SC2086
    tmux -L "$socket" send-keys -t pictures $keys
    wait_for "$shown" || ok=1
  fi
  tmux -L "$socket" capture-pane -p -t pictures | sed -e 's/[[:space:]]*$//' >"$out/$name.txt"
  tmux -L "$socket" kill-server 2>/dev/null || true
  [[ $ok -eq 0 ]] && echo "$out/$name.txt"
  return $ok
}

sample="sqlite:$build/examples/sample/customers.db"
capture terminal-searchform3 "Type in the keyword" \
  "'$build/bin/tessivar' search '$sample' Customers --field City --caption City --title 'Find a customer by city' --type-ahead" \
  "d u b" "│ │DUBLIN"
capture terminal-searchform2 "ABERNATHY" \
  "'$build/bin/tessivar' search '$sample' Customers --field LastName --column 1 --caption 'Last Name' --column2 4 --caption2 City --title 'Find a customer'"
cp "$root/examples/customers/customers.form" "$work/page.form"
capture terminal-property-page "Find a customer by city" "'$build/bin/tessivar' form edit '$work/page.form' CitySearch"
