#!/bin/sh
# The Windows side with Debian's MinGW-w64: the resource script compiles and carries the
# icon group, version block and manifest; the portable host core compiles for Windows.
#   sh tests/packaging/windows_test.sh BUILD-DIR SOURCE-DIR
set -u
build=$1 src=$2
. "$src/tests/packaging/common.sh"
scratch=$(mktemp -d /tmp/veloria-win-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
windres=x86_64-w64-mingw32-windres
cxx=x86_64-w64-mingw32-g++
rc=$src/host/windows/veloria.rc

# The icon group's .ico must be the current artwork: its six images are the icons/png files.
out=$(node -e '
  const fs = require("fs");
  const [ico, dir] = process.argv.slice(1);
  const b = fs.readFileSync(ico);
  const n = b.readUInt16LE(4), bad = [];
  for (let i = 0; i < n; i++) {
    const e = 6 + 16 * i, size = b[e] || 256;
    const png = b.subarray(b.readUInt32LE(e + 12), b.readUInt32LE(e + 12) + b.readUInt32LE(e + 8));
    if (!png.equals(fs.readFileSync(`${dir}/${size}.png`))) bad.push(size);
  }
  if (n !== 6 || bad.length) { console.log(`images ${n}, stale: ${bad}`); process.exit(1); }
' "$src/icons/veloria.ico" "$src/icons/png" 2>&1) && r=ok || r=no
check "icons/veloria.ico holds the six icons/png images (rerun icons/render.sh otherwise)" "$r" "$out"

if $windres -O res -i "$rc" -o "$scratch/veloria.res" 2>"$scratch/windres.log"; then
  check "windres compiles the resource script" ok ""
  node "$src/tests/packaging/res_check.mjs" "$scratch/veloria.res" "$src/icons/png" >"$scratch/res.log" 2>&1 && r=ok || r=no
  sed 's/^/     /' "$scratch/res.log"
  check "compiled resources: icon group 32512, version block, manifest" "$r" "$(grep -v '^ok' "$scratch/res.log")"
else
  check "windres compiles the resource script" no "$(cat "$scratch/windres.log")"
fi

# The object form links into a GUI program of subsystem 6.0 that finds its icon group.
cat >"$scratch/stub.cpp" <<'CPP'
#include <windows.h>
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512)) ? 0 : 1;
}
CPP
if $windres -O coff -i "$rc" -o "$scratch/resources.o" 2>"$scratch/coff.log" &&
   $cxx -std=c++20 "$scratch/stub.cpp" "$scratch/resources.o" -mwindows \
     -Wl,--major-subsystem-version,6,--minor-subsystem-version,0 -o "$scratch/stub.exe" 2>>"$scratch/coff.log"; then
  pe=$(x86_64-w64-mingw32-objdump -p "$scratch/stub.exe")
  echo "$pe" | grep -Eq '^Subsystem[[:space:]]+00000002' && echo "$pe" | grep -Eq '^MajorSubsystemVersion[[:space:]]+6$' &&
    echo "$pe" | grep -q 'Resource Directory \[\.rsrc\]' && r=ok || r=no
  check "resources link into a Windows GUI program, subsystem 6.0" "$r" "$(echo "$pe" | grep -E 'Subsystem|Resource')"
else
  check "resources link into a Windows GUI program, subsystem 6.0" no "$(cat "$scratch/coff.log")"
fi

# Portable core: everything in host/core except the POSIX halves. Only the nlohmann, SQLite and
# Brotli headers are taken from Debian's include tree (all platform-neutral).
mkdir -p "$scratch/include"
ln -s /usr/include/nlohmann "$scratch/include/nlohmann"
ln -s /usr/include/brotli "$scratch/include/brotli"
ln -s /usr/include/sqlite3.h "$scratch/include/sqlite3.h"
export cxx scratch src
ls "$src"/host/core/*.cpp "$build/generated/scripts.cpp" "$build/generated/icons.cpp" | grep -v '_posix\.cpp$' |
  xargs -P 2 -I{} sh -c 'name=$(basename "$1" .cpp)
    $cxx -std=c++20 -Wall -Wextra -I "$src/host" -I "$scratch/include" -c "$1" -o "$scratch/$name.o" 2>"$scratch/$name.log" ||
      { echo "$name: $(head -5 "$scratch/$name.log")" >"$scratch/$name.failed"; }' sh {}
failures=$(cat "$scratch"/*.failed 2>/dev/null)
check "host core (with its Windows halves) compiles with $cxx -std=c++20" "$([ -z "$failures" ] && echo ok)" "$failures"

# MinGW ships some POSIX headers, so a clean compile alone would not show POSIX use.
posix=$(cd "$src/host/core" && ls *.cpp *.hpp | grep -v -e '_posix\.cpp$' -e '_win32\.cpp$' |
  xargs grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(unistd|pthread|fcntl|dirent|dlfcn|poll|signal|termios|sys/|gtk|gdk|glib|gio|webkit|libnotify|jsc|X11)' || true)
check "portable core files include no POSIX, GLib or GTK header" "$([ -z "$posix" ] && echo ok)" "$posix"

finish
