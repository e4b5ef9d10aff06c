#!/bin/sh
# cmake --install into a scratch root: the files a desktop expects, their validity, and
# how the launcher, the AppStream data, the icons and the running window fit together.
#   sh tests/packaging/install_test.sh BUILD-DIR SOURCE-DIR
set -u
build=$1 src=$2
. "$src/tests/packaging/common.sh"
scratch=$(mktemp -d /tmp/veloria-install-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root prefix=$scratch/root/usr

if ! DESTDIR="$root" cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1; then
  check "cmake --install" no "$(cat "$scratch/install.log")"
  finish; exit
fi
files=$(installed_files "$prefix")
[ "$files" = "$(expected_files)" ] && r=ok || r=no
check "installed files: binary, launcher, metainfo, hicolor icons" "$r" "$(echo "$files" | tr '\n' ' ')"

[ -x "$prefix/bin/veloria-calendar" ] && r=ok || r=no
check "binary is executable" "$r" "$(ls -l "$prefix/bin/veloria-calendar" 2>&1)"

bad=
for s in $icon_sizes; do
  png=$prefix/share/icons/hicolor/${s}x$s/apps/$app_id.png
  info=$(png_info "$png")
  # 8-bit RGBA of exactly the directory's size, and the artwork the program embeds.
  [ "$info" = "$s $s 8 6" ] && cmp -s "$png" "$src/icons/png/$s.png" || bad="$bad ${s}:($info)"
done
check "hicolor PNGs are 8-bit RGBA at 16..256 px and match icons/png" "$([ -z "$bad" ] && echo ok)" "$bad"
cmp -s "$prefix/share/icons/hicolor/scalable/apps/$app_id.svg" "$src/icons/icon.svg" && r=ok || r=no
check "scalable icon is the source SVG" "$r" ""

# The committed PNGs, the page's icon and the Windows .ico are what render.sh makes of the SVG.
mkdir -p "$scratch/render"
cp -R "$src/icons" "$scratch/render/icons"
rm -f "$scratch/render/icons/png/"*.png "$scratch/render/icons/veloria.ico"
if sh "$scratch/render/icons/render.sh" >"$scratch/render.log" 2>&1; then
  stale=
  for s in $icon_sizes; do cmp -s "$scratch/render/icons/png/$s.png" "$src/icons/png/$s.png" || stale="$stale png/$s.png"; done
  cmp -s "$scratch/render/icons/veloria.ico" "$src/icons/veloria.ico" || stale="$stale veloria.ico"
  cmp -s "$scratch/render/web/public/icon.png" "$src/web/public/icon.png" || stale="$stale web/public/icon.png"
  check "icons/render.sh reproduces the committed icons from icon.svg" "$([ -z "$stale" ] && echo ok)" "stale:$stale"
else
  check "icons/render.sh reproduces the committed icons from icon.svg" no "$(cat "$scratch/render.log")"
fi

desktop=$prefix/share/applications/$app_id.desktop
metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ] && r=ok || r=no
check "desktop-file-validate" "$r" "$out"
out=$(appstreamcli validate --no-net "$metainfo" 2>&1) && r=ok || r=no
check "appstreamcli validate --no-net" "$r" "$out"
# The tree check also follows the launchable to its desktop file and looks for the icon.
out=$(appstreamcli validate-tree --no-net "$root" 2>&1) && r=ok || r=no
check "appstreamcli validate-tree" "$r" "$out"

exec_bin=$(desktop_key "$desktop" Exec | cut -d' ' -f1)
[ -n "$exec_bin" ] && [ -x "$prefix/bin/$exec_bin" ] && r=ok || r=no
check "Exec names the installed binary" "$r" "Exec=$exec_bin"
[ "$(desktop_key "$desktop" Icon)" = "$app_id" ] && r=ok || r=no
check "Icon is the application id, as the hicolor files are named" "$r" "Icon=$(desktop_key "$desktop" Icon)"
grep -q "<id>$app_id</id>" "$metainfo" && grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" &&
  grep -q "<binary>$exec_bin</binary>" "$metainfo" && r=ok || r=no
check "metainfo id, launchable and binary match the launcher" "$r" ""

# The window must group under the launcher: its WM_CLASS (instance and class) is what
# the launcher's StartupWMClass names. Run the installed copy, not the build's.
wmclass=$(desktop_key "$desktop" StartupWMClass)
"$src/host/tests/with-display.sh" "$src/tests/packaging/window_probe.sh" "$prefix/bin/veloria-calendar" "$scratch" \
  >"$scratch/display.log" 2>&1
actual=$(cat "$scratch/wm_class" 2>/dev/null)
[ -n "$wmclass" ] && [ "$actual" = "WM_CLASS(STRING) = \"$wmclass\", \"$wmclass\"" ] && r=ok || r=no
check "StartupWMClass matches the shown window's WM_CLASS" "$r" \
  "StartupWMClass=$wmclass, window: ${actual:-none; $(cat "$scratch/app.log" 2>/dev/null)}"

# The window icon is the installed artwork, pixel for pixel.
if convert "$prefix/share/icons/hicolor/128x128/apps/$app_id.png" -depth 8 "rgba:$scratch/icon128.rgba" 2>"$scratch/convert.log"; then
  out=$(node "$src/tests/packaging/icon_compare.mjs" "$scratch/icon" 128 "$scratch/icon128.rgba" 2>&1) && r=ok || r=no
else
  r=no out=$(cat "$scratch/convert.log")
fi
check "window icon (128 px) is the installed icon" "$r" "$out"

finish
