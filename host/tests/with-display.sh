#!/bin/sh
# Runs a command with its own virtual display, session bus and user folders:
#   host/tests/with-display.sh [--wm] COMMAND [ARGS...]
# HOME, XDG_RUNTIME_DIR (mode 700), XDG_DATA_HOME, XDG_CACHE_HOME and
# XDG_CONFIG_HOME point into a fresh folder unless VELORIA_TEST_HOME names
# one to reuse (to start the app twice on the same profile).
# --wm starts openbox first (maximize needs a window manager).
set -eu
wm=
if [ "${1:-}" = "--wm" ]; then wm=1; shift; fi
if [ -z "${VELORIA_TEST_HOME:-}" ]; then
  VELORIA_TEST_HOME=$(mktemp -d /tmp/veloria-home-XXXXXX)
fi
mkdir -p "$VELORIA_TEST_HOME/runtime" "$VELORIA_TEST_HOME/data" "$VELORIA_TEST_HOME/cache" "$VELORIA_TEST_HOME/config"
chmod 700 "$VELORIA_TEST_HOME/runtime"
export HOME="$VELORIA_TEST_HOME" XDG_RUNTIME_DIR="$VELORIA_TEST_HOME/runtime" \
  XDG_DATA_HOME="$VELORIA_TEST_HOME/data" XDG_CACHE_HOME="$VELORIA_TEST_HOME/cache" \
  XDG_CONFIG_HOME="$VELORIA_TEST_HOME/config" VELORIA_TEST_HOME
export NO_AT_BRIDGE=1 GTK_A11Y=none
exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- sh -c '
  if [ -n "$0" ]; then openbox >/dev/null 2>&1 & sleep 0.3; fi
  exec "$@"' "$wm" "$@"
