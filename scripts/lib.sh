# Shared by scripts/test, scripts/demo and scripts/bench: build both trees, start a display.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZORVANE_BUILD:-$root/build}"
native="$build/native"
sanitized="$build/sanitized"
windows="$build/windows"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

# build_native / build_windows [TARGET...]: configures the tree and builds the targets named, or all.
build_native() {
    cmake -S "$root" -B "$native" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
        cmake --build "$native" ${1:+--target "$@"}
}

# The native tree again, with AddressSanitizer and UndefinedBehaviorSanitizer.
build_sanitized() {
    cmake -S "$root" -B "$sanitized" "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DZORVANE_SANITIZE=ON >/dev/null &&
        cmake --build "$sanitized"
}

build_windows() {
    cmake -S "$root" -B "$windows" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DZORVANE_NATIVE_DIR="$native" >/dev/null &&
        cmake --build "$windows" ${1:+--target "$@"}
}

# Starts Xvfb on a free display for the Windows tree unless one is already recorded and alive.
# Records the display in $windows/display, where the Wine wrapper finds it.
start_display() {
    local d
    if [ -f "$windows/display" ] && [ -f "$windows/xvfb.pid" ] && kill -0 "$(cat "$windows/xvfb.pid")" 2>/dev/null; then
        return 0
    fi
    mkdir -p "$windows"
    rm -f "$windows/display.tmp"
    Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$windows/display.tmp" >/dev/null 2>&1 &
    echo $! >"$windows/xvfb.pid"
    for _ in $(seq 100); do
        [ -s "$windows/display.tmp" ] && break
        sleep 0.1
    done
    d=$(tr -d '[:space:]' <"$windows/display.tmp")
    echo ":$d" >"$windows/display"
}

stop_display() {
    if [ -f "$windows/xvfb.pid" ]; then
        kill "$(cat "$windows/xvfb.pid")" 2>/dev/null || true
        rm -f "$windows/xvfb.pid" "$windows/display"
    fi
}

# Keeps one wineserver alive for the prefix of the Windows tree, so each Wine process starts fast.
# "wineserver -p" refuses to start beside a running server, and a server that a Wine process
# started ends a few seconds after its last client: end whatever server this prefix has (the first
# command only makes sure the prefix exists), then start the persistent one. The last command
# starts Wine's services under it with their output away from any test's: a service started by a
# test would hold that test's output open for as long as the server lives.
# start_wineserver NAME...: also for the prefixes of the tests that change the computer they run on
# (its port list), wineprefix-NAME: own_prefixes names those that the tests' PREFIX arguments
# (zorvane_driver_tests in CMakeLists.txt) give. Each is made as a copy of the tree's prefix while
# no server runs, which takes a few seconds where creating one takes a quarter of a minute, and
# gets a server of its own.
own_prefixes=(e2e report find settings)
start_wineserver() {
    local own prefix prefixes=("$windows/wineprefix")
    for own in "$@"; do
        prefixes+=("$windows/wineprefix-$own")
    done
    "$windows/wine-run" cmd /c exit >/dev/null 2>&1 || true
    for prefix in "${prefixes[@]}"; do
        WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
        WINEPREFIX="$prefix" wineserver -w 2>/dev/null || true
    done
    for prefix in "${prefixes[@]:1}"; do
        if [ ! -f "$prefix/system.reg" ]; then
            rm -rf "$prefix" "$prefix.tmp"
            cp -a "$windows/wineprefix" "$prefix.tmp" && mv "$prefix.tmp" "$prefix"
        fi
    done
    for prefix in "${prefixes[@]}"; do
        WINEPREFIX="$prefix" wineserver -p
        ZORVANE_WINEPREFIX="$prefix" "$windows/wine-run" cmd /c exit >/dev/null 2>&1 || true
    done
}

stop_wineserver() {
    local prefix
    for prefix in "$windows/wineprefix" "${own_prefixes[@]/#/$windows/wineprefix-}"; do
        WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
    done
}
