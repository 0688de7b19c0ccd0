#!/usr/bin/env bash
# Draws the program's icon (185, 32x32 and 16x16), the Wizard97 header bitmap (129, 48x48,
# 256 colours, on the header's white) and the loading page's warning sign (184, 32x32, 256 colours,
# on the dialog face colour) with ImageMagick. Each picture is drawn at 8 times its size and scaled
# down, so its edges come out smooth. Rewrites the files next to this script.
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

instrument white "$tmp/header.png"
convert "$tmp/header.png" -filter Lanczos -resize 48x48 -alpha off -type Palette -colors 256 \
    BMP3:header.bmp

instrument none "$tmp/icon.png"
convert "$tmp/icon.png" -filter Lanczos -resize 32x32 "$tmp/icon32.png"
convert "$tmp/icon.png" -filter Lanczos -resize 16x16 "$tmp/icon16.png"
convert "$tmp/icon32.png" "$tmp/icon16.png" main.ico

# Warning sign: a yellow triangle with a black exclamation mark, on the dialog face colour.
convert -size 256x256 'xc:#F0F0F0' \
    -fill '#FFCC00' -stroke '#1E1E1E' -strokewidth 12 -draw 'polygon 128,16 244,232 12,232' \
    -fill '#1E1E1E' -stroke none -draw 'polygon 114,80 142,80 136,164 120,164' \
    -draw 'circle 128,196 128,212' \
    "$tmp/warning.png"
convert "$tmp/warning.png" -filter Lanczos -resize 32x32 -alpha off -type Palette -colors 256 \
    BMP3:loading.bmp
