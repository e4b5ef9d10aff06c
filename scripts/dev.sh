#!/usr/bin/env bash
# One entry for every developer task: deps | build | run | test | bench
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

APT_PACKAGES=(
  build-essential cmake pkg-config
  libwebkit2gtk-4.1-dev libbrotli-dev nlohmann-json3-dev libnotify-dev libgtest-dev
  librsvg2-bin
  xvfb xauth dbus webkit2gtk-driver dunst openbox xdotool x11-utils imagemagick chromium
  desktop-file-utils appstream dpkg-dev mingw-w64 binutils-mingw-w64-x86-64
  # event database, secrets
  libsqlite3-dev sqlite3 libsecret-1-dev
  # independent oracles and real peers for the tests
  python3-dateutil python3-icalendar python3-recurring-ical-events gir1.2-ical-3.0 python3-gi calcurse
  faketime gnome-keyring radicale xandikos python3-caldav python3-pyatspi at-spi2-core
  # CalDAV accounts: HTTP and TLS in the host, a certificate for the TLS test peer
  libsoup-3.0-dev openssl
)

need_root() { [ "$(id -u)" = 0 ] && "$@" || sudo "$@"; }

deps() {
  local missing=()
  for p in "${APT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
  done
  if ! command -v node >/dev/null; then missing+=(nodejs npm); fi
  if [ ${#missing[@]} -gt 0 ]; then
    echo "== installing: ${missing[*]}"
    need_root apt-get update -qq
    DEBIAN_FRONTEND=noninteractive need_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
  node -e 'const [a,b]=process.versions.node.split(".").map(Number); if (a<20||(a===20&&b<19)) { console.error("Node.js 20.19 or newer is needed (found "+process.version+")"); process.exit(1) }'
  local stamp=node_modules/.lock-stamp
  if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
    echo "== npm ci"
    npm ci --no-audit --no-fund --loglevel=error
    cp package-lock.json "$stamp"
  fi
}

build() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j2
}

run() {
  deps
  build
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found. To run the app without one, use a virtual display:" >&2
    echo "  xvfb-run -a -s '-screen 0 1920x1080x24' dbus-run-session -- ./build/veloria-calendar" >&2
    exit 1
  fi
  exec ./build/veloria-calendar
}

test_all() {
  deps
  build
  node tests/run-all.mjs
}

case "${1:-}" in
  deps) deps ;;
  build) deps; build ;;
  run) run ;;
  test) test_all ;;
  bench) deps; build; node bench/run.mjs ;;
  *) echo "usage: $0 deps|build|run|test|bench" >&2; exit 2 ;;
esac
