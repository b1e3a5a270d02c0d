#!/bin/sh
# Runs desktop_test.py with a Python that has pyatspi, Debian's own first;
# skipped (77) where there is none.
here="$(dirname "$0")"
for python in /usr/bin/python3 python3; do
  if command -v "$python" >/dev/null 2>&1 && "$python" -c 'import pyatspi' 2>/dev/null; then
    exec "$python" "$here/desktop_test.py" "$@"
  fi
done
echo "skipped: no Python with pyatspi (Debian: python3-pyatspi)"
exit 77
