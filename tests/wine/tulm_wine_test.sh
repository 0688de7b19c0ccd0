#!/usr/bin/env bash
# tulm.exe under Wine against the simulated instrument on a pseudo-terminal linked as a COM port.
# usage: tulm_wine_test.sh CASE WINE_RUN TULM_EXE SIMULATOR PTY_SHIM
set -u
case_name=$1 wine_run=$2 tulm=$3 sim=$4 shim=$5
. "$(dirname "${BASH_SOURCE[0]}")/../support/sim_on_com.sh"

tulm() { run_tool "$tulm" "$@"; }

case "$case_name" in
read)
    start_sim com91
    tulm read dev --port COM91
    [ "$status" -eq 0 ] && [ "$out" = "QX470" ] || fail "read dev: status $status, out '$out', err '$err'"
    tulm read ver --port COM91
    [ "$status" -eq 0 ] && [ "$out" = "1.15" ] || fail "read ver: status $status, out '$out', err '$err'"
    # An unknown name gets the instrument's error answer, reported with its text.
    tulm read ABCD --port COM91
    [ "$status" -eq 1 ] && [ "$err" = "Не найден дескриптор" ] || fail "read ABCD: status $status, err '$err'"
    # The instrument answers only at its own address.
    tulm read dev --port COM91 --addr 17
    [ "$status" -eq 1 ] && [ "$err" = "Таймаут при передаче данных (нет связи)" ] ||
        fail "read at another address: status $status, err '$err'"
    ;;
silent)
    start_sim com92 --mute
    tulm read dev --port COM92
    [ "$status" -eq 1 ] || fail "a silent line gave status $status"
    [ "$err" = "Таймаут при передаче данных (нет связи)" ] || fail "silent line: stderr '$err'"
    [ -z "$out" ] || fail "silent line: stdout '$out'"
    stop_sims
    # Three identical frames on the wire, each after a wait of 400 ms of silence.
    frames=$(grep '"event":"frame"' "$tmp/com92.log")
    [ "$(grep -c . <<<"$frames")" -eq 3 ] || fail "expected 3 frames on the wire, got: $frames"
    [ "$(grep -o '"raw":"[^"]*"' <<<"$frames" | sort -u | grep -c .)" -eq 1 ] || fail "the frames differ: $frames"
    grep -o '"t":[0-9.]*' <<<"$frames" | cut -d: -f2 | awk '
        NR > 1 { gap = $1 - last; if (gap < 0.38 || gap > 0.9) { print "gap " gap " s"; bad = 1 } }
        { last = $1 } END { exit bad }' || fail "frames not about 400 ms apart: $frames"
    ;;
ports)
    # A port published in the registry's serial map is listed.
    "$wine_run" reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v ZorvaneTest /t REG_SZ /d COM93 /f >/dev/null 2>&1 ||
        fail "cannot publish COM93"
    tulm ports
    [ "$status" -eq 0 ] || fail "ports: status $status"
    grep -qx COM93 <<<"$out" || fail "COM93 not listed: '$out'"
    "$wine_run" reg delete 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v ZorvaneTest /f >/dev/null 2>&1
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
