#!/bin/sh
# Starts BINARY, waits for its window to be shown, and writes what the desktop sees of it
# into OUTDIR: wm_class (xprop line) and icon (the _NET_WM_ICON cardinals).
#   host/tests/with-display.sh tests/packaging/window_probe.sh BINARY OUTDIR
app=$1 out=$2
"$app" >"$out/app.log" 2>&1 &
pid=$!
i=0 id=
while [ $i -lt 300 ] && [ -z "$id" ]; do
  id=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1)
  [ -n "$id" ] || sleep 0.1
  i=$((i + 1))
done
if [ -n "$id" ]; then
  xprop -id "$id" WM_CLASS >"$out/wm_class"
  xprop -id "$id" -notype -f _NET_WM_ICON 32c ' $0+\n' _NET_WM_ICON >"$out/icon"
fi
kill -TERM "$pid" 2>/dev/null
wait "$pid"
