#!/bin/sh
# Window-level checks of the shipped binary under a virtual display.
# Run as: host/tests/with-display.sh host/tests/shell_test.sh path/to/veloria-calendar
# Prints one line per check and ends with "N passed, N failed".
set -u
app=$1
passed=0 failed=0
check() {  # check NAME CONDITION-RESULT DETAIL
  if [ "$2" = ok ]; then passed=$((passed + 1)); echo "ok   $1"; else failed=$((failed + 1)); echo "FAIL $1: $3"; fi
}
child_named() {  # child_named PID COMM: a child process of PID by its (15-character) name
  for stat in /proc/[0-9]*/stat; do
    read -r cpid ccomm _ cppid _ <"$stat" 2>/dev/null || continue
    [ "$cppid" = "$1" ] && [ "$ccomm" = "($2)" ] && { echo "$cpid"; return 0; }
  done
  return 1
}
wait_visible() {  # prints the window id once the app's window is mapped (up to 30 s)
  i=0
  while [ $i -lt 300 ]; do
    id=$(xdotool search --onlyvisible --name '^Veloria Calendar$' 2>/dev/null | head -1)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1; i=$((i + 1))
  done
  return 1
}

# Without a display the start fails with the program's own message.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$app" 2>&1); status=$?
case "$out" in
  "error while running Veloria Calendar: "*) [ $status -ne 0 ] && r=ok || r=no ;;
  *) r=no ;;
esac
check "no display: error message and failure status" "$r" "status $status, output: $out"

# First run: the page shows the window at the default size, centred, with its settings.
# A vendor list of the caller's own must reach the web process as it was given.
vendors=$(ls /usr/share/glvnd/egl_vendor.d/*.json 2>/dev/null | head -1)
__EGL_VENDOR_LIBRARY_FILENAMES=$vendors "$app" >"$HOME/run1.log" 2>&1 &
pid=$!
if id=$(wait_visible); then
  sleep 0.5
  geometry=$(xwininfo -id "$id")
  width=$(echo "$geometry" | sed -n 's/^ *Width: //p')
  height=$(echo "$geometry" | sed -n 's/^ *Height: //p')
  x=$(echo "$geometry" | sed -n 's/^ *Absolute upper-left X: *//p')
  y=$(echo "$geometry" | sed -n 's/^ *Absolute upper-left Y: *//p')
  [ "$width" = 1200 ] && [ "$height" = 800 ] && r=ok || r=no
  check "default inner size 1200 x 800" "$r" "${width}x${height}"
  [ "$x" = 360 ] && [ "$y" = 140 ] && r=ok || r=no
  check "centred on a 1920 x 1080 screen" "$r" "at $x,$y"
  props=$(xprop -id "$id" WM_CLASS WM_NORMAL_HINTS _NET_WM_ICON 2>&1 | head -8)
  echo "$props" | grep -q 'minimum size: 860 by 580' && r=ok || r=no
  check "minimum size 860 x 580" "$r" "$props"
  echo "$props" | grep -q 'WM_CLASS(STRING) = "io.veloria.Calendar", "io.veloria.Calendar"' && r=ok || r=no
  check "window class is the application id" "$r" "$props"
  echo "$props" | grep -q '_NET_WM_ICON(CARDINAL) =.*Icon (128 x 128)' && r=ok || r=no
  check "window icon from the embedded artwork" "$r" "$props"
  # The window process shows software-drawn frames and loads no EGL driver; the web process has one.
  web=$(child_named "$pid" WebKitWebProces)
  given=$(tr '\0' '\n' <"/proc/$web/environ" 2>/dev/null | sed -n 's/^__EGL_VENDOR_LIBRARY_FILENAMES=//p')
  [ -n "$vendors" ] && [ "$given" = "$vendors" ] && r=ok || r=no
  check "the web process inherits the caller's EGL vendor list" "$r" "given '$given', expected '$vendors'"
  ! grep -q libEGL_mesa "/proc/$pid/maps" && grep -q libEGL_mesa "/proc/$web/maps" && r=ok || r=no
  check "EGL driver in the web process only" "$r" "window process: $(grep -c libEGL_mesa "/proc/$pid/maps"), web process: $(grep -c libEGL_mesa "/proc/$web/maps" 2>/dev/null)"
else
  check "window shown by the page" no "no visible window within 30 s; log: $(cat "$HOME/run1.log")"
fi
kill -TERM "$pid" 2>/dev/null; wait "$pid"; status=$?
check "SIGTERM closes the app cleanly" "$([ $status -eq 0 ] && echo ok)" "status $status"

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
