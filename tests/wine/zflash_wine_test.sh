#!/usr/bin/env bash
# zflash.exe under Wine: the package read from the wizard program itself, two simulated
# instruments loaded at once on COM5 and COM6, and a bus of two behind ser2net reached by RFC 2217.
# usage: zflash_wine_test.sh CASE WINE_RUN ZFLASH_EXE WIZARD_EXE SIMULATOR PTY_SHIM
set -u
case_name=$1 wine_run=$2 zflash=$3 wizard=$4 sim=$5 shim=$6
. "$(dirname "${BASH_SOURCE[0]}")/../support/sim_on_com.sh"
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
gateway)
    "$sim" --bus 16,17 --link "$tmp/line" --log "$tmp/bus.log" >"$tmp/bus.out" 2>&1 &
    sim_pids+=($!)
    for _ in $(seq 100); do [ -e "$tmp/line" ] && break; sleep 0.05; done
    port=$((20000 + RANDOM % 20000))
    printf 'connection: &bus\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%s\n  connector: serialdev,%s,9600n81,local\n  options:\n    mdns: false\n    chardelay: false\n' \
        "$port" "$(readlink "$tmp/line")" >"$tmp/gateway.yaml"
    ser2net -n -u -c "$tmp/gateway.yaml" >"$tmp/ser2net.log" 2>&1 &
    sim_pids+=($!)
    for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.05; done
    zflash load --package "$wizard_path" --port "rfc2217://127.0.0.1:$port" --addr 16,17 --json
    [ "$status" -eq 0 ] || fail "gateway: status $status, out '$out', err '$err'"
    grep -q '"address":16,.*"outcome":"loaded"' <<<"$out" || fail "address 16: '$out'"
    grep -q '"address":17,.*"outcome":"loaded"' <<<"$out" || fail "address 17: '$out'"
    grep -qx "2 of 2 loaded" <<<"$err" || fail "summary: '$err'"
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
