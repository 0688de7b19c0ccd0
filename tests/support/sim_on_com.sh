# Sourced by the command-line tools' tests under Wine: simulated instruments on COM ports of the
# build tree's prefix, and a tool run whose output the test checks.
#   wine_run, sim, shim: the Wine wrapper, qx470-sim and the pseudo-terminal shim (set before)
# Gives: $prefix, $tmp (removed at the end with every simulator), fail, start_sim, stop_sims and
# run_tool.
prefix="$(dirname "$wine_run")/wineprefix"
export ZORVANE_WINE_PRELOAD="$shim"
tmp=$(mktemp -d)
sim_pids=()
stop_sims() {
    for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
    sim_pids=()
}
trap 'stop_sims; rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$wine_run" cmd /c exit >/dev/null 2>&1   # the prefix exists from here on

# Starts a simulator on COM<n> with the given options and waits until the port is linked; its wire
# log goes to $tmp/<com>.log, its output to $tmp/<com>.out.
start_sim() {
    local com=$1
    shift
    rm -f "$prefix/dosdevices/$com"
    "$sim" --link "$prefix/dosdevices/$com" --log "$tmp/$com.log" "$@" >"$tmp/$com.out" 2>&1 &
    sim_pids+=($!)
    for _ in $(seq 100); do
        [ -e "$prefix/dosdevices/$com" ] && return 0
        sleep 0.05
    done
    fail "the simulator did not link $com"
}

# Runs a Windows program; its stdout, stderr and exit status land in $out, $err, $status.
run_tool() {
    "$wine_run" "$@" >"$tmp/out" 2>"$tmp/err"
    status=$?
    out=$(tr -d '\r' <"$tmp/out")
    err=$(tr -d '\r' <"$tmp/err")
}
