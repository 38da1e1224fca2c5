# A clean wine prefix and a virtual display for the Windows tests.
# Usage (sourced): start_wine

start_wine() {
    local root
    root=$(pwd)
    export WINEPREFIX=$root/build/wine-prefix
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    if [ -z "${DISPLAY:-}" ]; then
        local display=:87
        Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        FORMIX_XVFB_PID=$!
        export DISPLAY=$display
        trap 'wineserver -k >/dev/null 2>&1 || true; kill $FORMIX_XVFB_PID 2>/dev/null || true' EXIT
    else
        trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
    fi
    echo "=== wine: new prefix in $WINEPREFIX"
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wineboot --init >/dev/null 2>&1 || { echo "error: wineboot failed in $WINEPREFIX" >&2; return 1; }
    wineserver --wait
}
