#!/usr/bin/env bash
# zflash.exe under Wine: the package read from the wizard program itself, and two simulated
# instruments loaded at once on COM5 and COM6.
# usage: zflash_wine_test.sh CASE WINE_RUN ZFLASH_EXE WIZARD_EXE SIMULATOR PTY_SHIM
set -u
case_name=$1 wine_run=$2 zflash=$3 wizard=$4 sim=$5 shim=$6
. "$(dirname "${BASH_SOURCE[0]}")/support/sim_on_com.sh"
wizard_path="Z:${wizard//\//\\}"

zflash() { run_tool "$zflash" "$@"; }

case "$case_name" in
info)
    zflash info --package "$wizard_path"
    [ "$status" -eq 0 ] || fail "info: status $status, err '$err'"
    for line in "identifier: QX470" "version: 1.16" "firmware id: 0x4712" "records: 945 (77474 bytes)" \
                "  from record 1: Флеш Память" "estimate at the loader link: 299 s (4 min 59 s)"; do
        grep -qxF "$line" <<<"$out" || fail "info lacks '$line': '$out'"
    done
    ;;
load)
    start_sim com5
    start_sim com6 --protocol modbus-rtu
    zflash load --package "$wizard_path" --port COM5 --port COM6 --json
    [ "$status" -eq 0 ] || fail "load: status $status, out '$out', err '$err'"
    [ "$(grep -c '"outcome":"loaded"' <<<"$out")" -eq 2 ] || fail "load: '$out'"
    grep -q '"port":"COM5".*"version_after":"1.16"' <<<"$out" || fail "COM5: '$out'"
    grep -q '"port":"COM6".*"version_after":"1.16"' <<<"$out" || fail "COM6: '$out'"
    grep -qx "2 of 2 loaded" <<<"$err" || fail "summary: '$err'"
    stop_sims
    for com in com5 com6; do
        grep -qx "records=945 verified=yes version=1.16 state=instrument" "$tmp/$com.out" ||
            fail "$com simulator: $(cat "$tmp/$com.out")"
    done
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
