#!/usr/bin/env bash
# Makes a Wine prefix whose display is scaled: wine-prefix-dpi.sh WINE_RUN PREFIX DPI
# WINE_RUN creates the prefix when it is new (with the fonts the wizard needs); the scale is the
# prefix's LogPixels, read by every Wine process started afterwards.
set -euo pipefail
run=$1
prefix=$2
dpi=$3
export ZORVANE_WINEPREFIX="$prefix"
"$run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
WINEPREFIX="$prefix" wineserver -w
grep -qi '"LogPixels"=dword:0*'"$(printf '%x' "$dpi")" "$prefix/user.reg"
