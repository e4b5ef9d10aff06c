#!/bin/sh
# Window-level checks of the shipped binary under a virtual display.
# Run as: host/tests/with-display.sh host/tests/shell_test.sh path/to/veloria-calendar path/to/veloria-calendar-testhost
# Prints one line per check and ends with "N passed, N failed".
set -u
app=$1 testhost=$2
passed=0 failed=0
check() {  # check NAME CONDITION-RESULT DETAIL
  if [ "$2" = ok ]; then passed=$((passed + 1)); echo "ok   $1"; else failed=$((failed + 1)); echo "FAIL $1: $3"; fi
}
child_named() {  # child_named PID COMM: a child process of PID by its (15-character) name
  for stat in /proc/[0-9]*/stat; do
    read -r cpid ccomm _ cppid _ 2>/dev/null <"$stat" || continue
    [ "$cppid" = "$1" ] && [ "$ccomm" = "($2)" ] && { echo "$cpid"; return 0; }
  done
  return 1
}
environ_of() {  # environ_of PID NAME: the value of NAME in the environment PID started with
  tr '\0' '\n' <"/proc/$1/environ" 2>/dev/null | sed -n "s/^$2=//p"
}
family_of() {  # family_of CONFIG-FILE FONTCONFIG-COMMAND ARGS...: first family fontconfig gives under that file
  conf=$1; shift
  FONTCONFIG_FILE=$conf "$@" -f '%{family[0]}' 2>/dev/null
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
  given=$(environ_of "$web" __EGL_VENDOR_LIBRARY_FILENAMES)
  [ -n "$vendors" ] && [ "$given" = "$vendors" ] && r=ok || r=no
  check "the web process inherits the caller's EGL vendor list" "$r" "given '$given', expected '$vendors'"
  ! grep -q libEGL_mesa "/proc/$pid/maps" && grep -q libEGL_mesa "/proc/$web/maps" && r=ok || r=no
  check "EGL driver in the web process only" "$r" "window process: $(grep -c libEGL_mesa "/proc/$pid/maps"), web process: $(grep -c libEGL_mesa "/proc/$web/maps" 2>/dev/null)"
  # GTK picks visuals without OpenGL: no GL driver in the window process. (libGL, libGLX and
  # libEGL themselves are libglvnd's dispatch stubs, linked in by WebKit: they load no driver.)
  drivers=$(grep -E 'libGLX_mesa|libGLX_indirect|_dri\.so|libgallium|libglapi|libLLVM' "/proc/$pid/maps" | awk '{print $6}' | sort -u)
  [ -z "$drivers" ] && r=ok || r=no
  check "no GL driver or LLVM in the window process" "$r" "$drivers"
  [ -z "$(environ_of "$web" GDK_GL)" ] && r=ok || r=no
  check "the web process does not inherit the window's GDK_GL" "$r" "GDK_GL=$(environ_of "$web" GDK_GL)"
  # The web process's fontconfig file names an installed family for system-ui first, so WebKit's
  # first lookup takes it: the one fontconfig draws for system-ui (GTK's "Sans" is no installed family).
  conf=$(environ_of "$web" FONTCONFIG_FILE)
  first=$(family_of "$conf" fc-pattern -c -d 'system\-ui')
  drawn=$(family_of "$conf" fc-match 'system\-ui')
  default=$(fc-match -f '%{family[0]}' 'system\-ui')
  [ -n "$conf" ] && [ -n "$first" ] && [ "$first" = "$drawn" ] && [ "$first" = "$default" ] && [ -n "$(fc-list "$first")" ] && r=ok || r=no
  check "system-ui resolves at once to an installed family in the web process" "$r" \
    "FONTCONFIG_FILE '$conf', first family '$first', drawn '$drawn', fontconfig's own '$default'"
  case "$conf" in "$XDG_RUNTIME_DIR"/*) r=ok ;; *) r=no ;; esac
  check "the fontconfig file is the app's own, in its runtime folder" "$r" "$conf"
else
  check "window shown by the page" no "no visible window within 30 s; log: $(cat "$HOME/run1.log")"
fi
kill -TERM "$pid" 2>/dev/null; wait "$pid"; status=$?
check "SIGTERM closes the app cleanly" "$([ $status -eq 0 ] && echo ok)" "status $status"

# The user's fontconfig settings still apply: their own FONTCONFIG_FILE is included and their
# alias for system-ui wins. A program the app starts later, and a web process started again
# after a crash, get what they should.
other=$(fc-list --format '%{family[0]}\n' | sort -u | grep -vxF "$default" | head -1)
mkdir -p "$XDG_CONFIG_HOME/fontconfig"
cat >"$XDG_CONFIG_HOME/fontconfig/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig><alias><family>system-ui</family><prefer><family>$other</family></prefer></alias></fontconfig>
EOF
cat >"$HOME/user-fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include>/etc/fonts/fonts.conf</include>
  <match><test name="family"><string>UsersOwnName</string></test>
    <edit name="family" mode="assign" binding="strong"><string>$other</string></edit></match>
</fontconfig>
EOF
FONTCONFIG_FILE=$HOME/user-fonts.conf VELORIA_TEST_LAUNCH_LOG=$HOME/launch.env "$testhost" >"$HOME/run2.log" 2>&1 &
pid=$!
if wait_visible >/dev/null; then
  web=$(child_named "$pid" WebKitWebProces)
  conf=$(environ_of "$web" FONTCONFIG_FILE)
  first=$(family_of "$conf" fc-pattern -c -d 'system\-ui')
  [ -n "$other" ] && [ "$first" = "$other" ] && [ "$(family_of "$conf" fc-match 'system\-ui')" = "$other" ] && r=ok || r=no
  check "a user's alias for system-ui still wins" "$r" "first family '$first', the user's '$other'"
  [ "$conf" != "$HOME/user-fonts.conf" ] && [ "$(family_of "$conf" fc-match UsersOwnName)" = "$other" ] && r=ok || r=no
  check "the user's own FONTCONFIG_FILE is included" "$r" "web process's file '$conf'"
  launched=$(cat "$HOME/launch.env" 2>/dev/null)
  given=$(echo "$launched" | sed -n 's/^FONTCONFIG_FILE=//p')
  [ -n "$launched" ] && [ "$given" = "$HOME/user-fonts.conf" ] && ! echo "$launched" | grep -q '^GDK_GL=' && r=ok || r=no
  check "a program started later gets the user's settings, not the app's" "$r" \
    "FONTCONFIG_FILE '$given', GDK_GL '$(echo "$launched" | sed -n 's/^GDK_GL=//p')'"
  kill -KILL "$web"
  i=0 again=
  while [ $i -lt 200 ]; do
    again=$(child_named "$pid" WebKitWebProces) && [ "$again" != "$web" ] && break
    again=; sleep 0.1; i=$((i + 1))
  done
  [ -n "$again" ] && [ "$(environ_of "$again" FONTCONFIG_FILE)" = "$conf" ] && r=ok || r=no
  check "a web process started again after a crash gets the fontconfig file" "$r" \
    "new web process '$again': '$(environ_of "$again" FONTCONFIG_FILE)'"
else
  check "window shown by the page (test build)" no "no visible window within 30 s; log: $(cat "$HOME/run2.log")"
fi
kill -TERM "$pid" 2>/dev/null; wait "$pid"
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
