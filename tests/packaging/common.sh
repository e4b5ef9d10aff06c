# Shared by the packaging tests: one line per check, a summary, and the files a
# desktop install must hold (relative to the prefix).
passed=0 failed=0
check() {  # check NAME ok|no DETAIL
  if [ "$2" = ok ]; then passed=$((passed + 1)); echo "ok   $1"; else failed=$((failed + 1)); echo "FAIL $1: $3"; fi
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
yes_if() { if "$@"; then echo ok; else echo no; fi; }

app_id=io.veloria.Calendar
icon_sizes="16 24 32 48 64 128 256"
expected_files() {
  {
    echo bin/veloria-calendar
    echo share/applications/$app_id.desktop
    echo share/metainfo/$app_id.metainfo.xml
    for s in $icon_sizes; do echo share/icons/hicolor/${s}x$s/apps/$app_id.png; done
    echo share/icons/hicolor/scalable/apps/$app_id.svg
  } | LC_ALL=C sort
}
installed_files() {  # installed_files PREFIX-DIR
  (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
}

# png_info FILE -> "WIDTH HEIGHT BITDEPTH COLOURTYPE" from the IHDR chunk
png_info() {
  od -An -tu1 -j16 -N10 "$1" | awk '{ print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8, $9, $10 }'
}

desktop_key() {  # desktop_key FILE KEY -> value in [Desktop Entry]
  awk -F= -v key="$2" '/^\[/{ group = $0 } group == "[Desktop Entry]" && $1 == key { sub(/^[^=]*=/, ""); print; exit }' "$1"
}
