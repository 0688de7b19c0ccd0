#!/usr/bin/env bash
# zflash.exe under Wine, its power calls recorded (tests/wine/power_model.h): the request to stay
# awake is made before the first port starts, held while the records go, and given back once at
# the end of the run.
# usage: power_zflash_test.sh WINE_RUN ZFLASH_EXE WIZARD_EXE SIMULATOR PTY_SHIM
set -u
wine_run=$1 zflash=$2 wizard=$3 sim=$4 shim=$5
. "$(dirname "${BASH_SOURCE[0]}")/../support/sim_on_com.sh"
wizard_path="Z:${wizard//\//\\}"
export ZORVANE_POWER_LOG="Z:${tmp//\//\\}\\power.log"
log="$tmp/power.log"
reason='"Идёт загрузка прошивки в прибор"'

start_sim com5
"$wine_run" "$zflash" load --package "$wizard_path" --port COM5 >"$tmp/out" 2>"$tmp/err" &
zflash_pid=$!
for _ in $(seq 600); do
    grep -q '"kind":"record"' "$tmp/com5.log" 2>/dev/null && break
    sleep 0.05
done
grep -q '"kind":"record"' "$tmp/com5.log" || fail "no record reached the loader: $(cat "$tmp/err")"
during=$(cat "$log" 2>/dev/null)
wait "$zflash_pid"
status=$?
[ "$status" -eq 0 ] || fail "load: status $status, out '$(cat "$tmp/out")', err '$(cat "$tmp/err")'"
[ "$during" = "$(printf 'request %s\nset system' "$reason")" ] || fail "held while loading: '$during'"
expected=$(printf 'request %s\nset system\nclear system\nclose' "$reason")
[ "$(cat "$log")" = "$expected" ] || fail "after the run: '$(cat "$log")'"
stop_sims
grep -qx "records=945 verified=yes version=1.16 state=instrument" "$tmp/com5.out" ||
    fail "simulator: $(cat "$tmp/com5.out")"
echo "ok"
