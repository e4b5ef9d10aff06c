#!/bin/sh
# Renders icon.svg into the PNG sizes the program needs and the page's icon.
# Needs rsvg-convert (Debian: librsvg2-bin). Run from anywhere.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$here/png"
for size in 16 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" --format png --output "$here/png/$size.png" "$here/icon.svg"
done
mkdir -p "$here/../web/public"
cp "$here/png/128.png" "$here/../web/public/icon.png"
