#!/usr/bin/env bash
# Draws the program's icon (185, 32x32 and 16x16, and 24x24, 48x48 and 64x64 for scaled displays), the Wizard97 header bitmap (129, 48x48,
# 256 colours, on the header's white) and the loading page's warning sign (184, 32x32, 256 colours,
# on the dialog face colour) with ImageMagick, and both bitmaps again for displays scaled to 125 %,
# 150 % and 200 % (header-120.bmp, loading-144.bmp, ...: named after the DPI they are drawn for).
# Each picture is drawn at several times its size and scaled down, so its edges come out smooth
# at every size. Rewrites the files next to this script.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The instrument (a blue case with a green display and two keys) and an orange arrow loading into
# it, on a 384x384 canvas.
instrument() { # $1 background, $2 output
    convert -size 384x384 "xc:$1" \
        -fill '#2F5597' -stroke '#1A2F57' -strokewidth 10 -draw 'roundrectangle 40,128 344,360 28,28' \
        -fill '#C8E6C0' -stroke '#1A2F57' -strokewidth 6 -draw 'rectangle 80,168 304,248' \
        -stroke '#2E5E2A' -strokewidth 10 -draw 'line 104,192 200,192' -draw 'line 104,222 256,222' \
        -fill white -stroke '#1A2F57' -strokewidth 6 -draw 'circle 112,306 112,326' -draw 'circle 176,306 176,326' \
        -fill '#F08C00' -stroke '#A85F00' -strokewidth 8 \
        -draw 'polygon 256,8 320,8 320,112 352,112 288,180 224,112 256,112' \
        "$2"
}

# A 256-colour bitmap of a drawing at a size: bitmap SOURCE SIZE OUTPUT
bitmap() {
    convert "$1" -filter Lanczos -resize "$2x$2" -alpha off -type Palette -colors 256 "BMP3:$3"
}

instrument white "$tmp/header.png"
bitmap "$tmp/header.png" 48 header.bmp
bitmap "$tmp/header.png" 60 header-120.bmp
bitmap "$tmp/header.png" 72 header-144.bmp
bitmap "$tmp/header.png" 96 header-192.bmp

instrument none "$tmp/icon.png"
for size in 32 16 24 48 64; do
    convert "$tmp/icon.png" -filter Lanczos -resize "${size}x$size" "$tmp/icon$size.png"
done
convert "$tmp/icon32.png" "$tmp/icon16.png" "$tmp/icon24.png" "$tmp/icon48.png" "$tmp/icon64.png" main.ico

# Warning sign: a yellow triangle with a black exclamation mark, on the dialog face colour.
convert -size 256x256 'xc:#F0F0F0' \
    -fill '#FFCC00' -stroke '#1E1E1E' -strokewidth 12 -draw 'polygon 128,16 244,232 12,232' \
    -fill '#1E1E1E' -stroke none -draw 'polygon 114,80 142,80 136,164 120,164' \
    -draw 'circle 128,196 128,212' \
    "$tmp/warning.png"
bitmap "$tmp/warning.png" 32 loading.bmp
bitmap "$tmp/warning.png" 40 loading-120.bmp
bitmap "$tmp/warning.png" 48 loading-144.bmp
bitmap "$tmp/warning.png" 64 loading-192.bmp
