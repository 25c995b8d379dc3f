#!/usr/bin/env bash
# Renders the program's icon (wexan.svg) into the PNG sizes the window and the desktop use.
# A developer's tool: needs ImageMagick (Debian: imagemagick); the PNGs are committed.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 32 48 64 128 256; do
  convert -background none -density 384 wexan.svg -resize "${size}x${size}" "PNG32:wexan-${size}.png"
done
