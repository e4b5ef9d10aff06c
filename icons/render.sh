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

# Windows icon group: one .ico whose six images (16 to 256 px, 32-bit) are all stored as PNG.
le16() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $(($1 >> 8 & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }
ico="$here/veloria.ico"
sizes="16 24 32 48 64 256"
{
  le16 0; le16 1; le16 6
  offset=$((6 + 16 * 6))
  for size in $sizes; do
    bytes=$(wc -c < "$here/png/$size.png")
    dim=$((size % 256))
    printf "\\$(printf %03o $dim)\\$(printf %03o $dim)\\000\\000"
    le16 1; le16 32; le32 "$bytes"; le32 "$offset"
    offset=$((offset + bytes))
  done
  for size in $sizes; do cat "$here/png/$size.png"; done
} > "$ico"
