# A clean wine prefix and a virtual display for the Windows tests.
# Usage (sourced): start_wine

start_wine() {
    local root
    root=$(pwd)
    export WINEPREFIX=$root/build/wine-prefix
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    if [ -z "${DISPLAY:-}" ]; then
        local number=87
        while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
        Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        FORMIX_XVFB_PID=$!
        export DISPLAY=:$number
        local waited=0
        until [ -e "/tmp/.X11-unix/X$number" ] || [ $waited -ge 50 ]; do sleep 0.1; waited=$((waited + 1)); done
        kill -0 $FORMIX_XVFB_PID 2>/dev/null || { echo "error: Xvfb did not start on :$number" >&2; return 1; }
        trap 'wineserver -k >/dev/null 2>&1 || true; kill $FORMIX_XVFB_PID 2>/dev/null || true' EXIT
    else
        trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
    fi
    echo "=== wine: new prefix in $WINEPREFIX"
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wineboot --init >/dev/null 2>&1 || { echo "error: wineboot failed in $WINEPREFIX" >&2; return 1; }
    # Without a window manager, a window that wine manages takes seconds to
    # close; the tests open and close many.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wineserver --wait
}
