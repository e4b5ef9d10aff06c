#!/bin/sh
# Builds the Debian package with CPack from the built tree, unpacks it into a scratch
# root with dpkg -x, and checks its files and control fields.
#   sh tests/packaging/deb_test.sh BUILD-DIR SOURCE-DIR
set -u
build=$1 src=$2
. "$src/tests/packaging/common.sh"
scratch=$(mktemp -d /tmp/veloria-deb-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# cpack runs the build's preinstall step (a no-op on a built tree) and packs that binary.
if ! (cd "$build" && cpack -G DEB -B "$scratch/out") >"$scratch/cpack.log" 2>&1; then
  check "cpack -G DEB" no "$(tail -20 "$scratch/cpack.log")"
  finish; exit
fi
deb=$(ls "$scratch"/out/*.deb 2>/dev/null)
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "veloria-calendar_1.0.0_$arch.deb" ] && r=ok || r=no
check "one package veloria-calendar_1.0.0_$arch.deb" "$r" "$(ls "$scratch/out")"
[ "$r" = ok ] || { finish; exit; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = veloria-calendar ] && [ "$(field Version)" = 1.0.0 ] && [ "$(field Architecture)" = "$arch" ] &&
  r=ok || r=no
check "Package, Version, Architecture" "$r" "$(field Package) $(field Version) $(field Architecture)"
echo "$(field Maintainer)" | grep -Eq '^[^<>]+ <[^<>@ ]+@[^<> ]+>$' && r=ok || r=no
check "Maintainer is a name and an address" "$r" "$(field Maintainer)"
[ -n "$(field Section)" ] && [ -n "$(field Description | head -1)" ] && [ "$(field Description | wc -l)" -gt 1 ] && r=ok || r=no
check "Section and a synopsis with a long description" "$r" "$(field Section) / $(field Description)"

depends=$(field Depends)
names=$(echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/[ (].*//' | grep -v '^$')
echo "$names" | grep -q -- '-dev$' && r=no || r=ok
check "Depends names no -dev package" "$r" "$depends"
missing=
for p in libwebkit2gtk-4.1-0 libjavascriptcoregtk-4.1-0 libgtk-3-0 libnotify4 libbrotli1 libstdc++6 libc6; do
  echo "$names" | grep -qx "$p" || missing="$missing $p"
done
check "Depends on the WebKitGTK, GTK, libnotify, Brotli and C++ runtimes" "$([ -z "$missing" ] && echo ok)" \
  "missing:$missing in $depends"

dpkg -x "$deb" "$scratch/root"
dpkg-deb -c "$deb" >"$scratch/contents"
files=$(installed_files "$scratch/root/usr")
[ "$files" = "$(expected_files)" ] && [ -z "$(cd "$scratch/root" && find . -mindepth 1 -maxdepth 1 ! -name usr)" ] && r=ok || r=no
check "package holds exactly the desktop install under /usr" "$r" "$(cd "$scratch/root" && find . -type f | tr '\n' ' ')"
grep -Eq '^-rwxr-xr-x root/root +[0-9]+ .* \./usr/bin/veloria-calendar$' "$scratch/contents" && r=ok || r=no
check "binary installed 0755 root:root" "$r" "$(grep bin/ "$scratch/contents")"
bad=
for f in $(expected_files); do
  case $f in bin/*) continue ;; esac
  grep -Eq "^-rw-r--r-- root/root +[0-9]+ .* \./usr/$f\$" "$scratch/contents" || bad="$bad $f"
done
check "data files 0644 root:root" "$([ -z "$bad" ] && echo ok)" "$bad"

# Every library the packaged binary links is owned by a package it depends on.
bin=$scratch/root/usr/bin/veloria-calendar
unowned=
libs=$(ldd "$bin" 2>&1)
for soname in $(objdump -p "$bin" | awk '$1 == "NEEDED" { print $2 }'); do
  path=$(echo "$libs" | awk -v so="$soname" '$1 == so { print $3 }')
  owner=
  for candidate in "$path" "$(readlink -f "$path")" "/usr$path" "${path#/usr}"; do
    [ -n "$candidate" ] && owner=$(dpkg -S "$candidate" 2>/dev/null | head -1 | cut -d: -f1) && [ -n "$owner" ] && break
  done
  echo "$names" | grep -qx "$owner" || unowned="$unowned $soname($owner)"
done
check "each linked library comes from a package in Depends" "$([ -z "$unowned" ] && echo ok)" "$unowned"
unknown=
for p in $names; do dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || unknown="$unknown $p"; done
check "every dependency is a real, installed runtime package" "$([ -z "$unknown" ] && echo ok)" "$unknown"

# The unpacked program starts: without a display it answers with its own message.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin" 2>&1); status=$?
case "$out" in "error while running Veloria Calendar: "*) [ $status -ne 0 ] && r=ok || r=no ;; *) r=no ;; esac
check "unpacked binary loads and starts" "$r" "status $status: $out"

finish
