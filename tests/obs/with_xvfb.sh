#!/usr/bin/env bash
# Runs a command on a private X display of its own: Xvfb picks a display
# number that is free (-displayfd), listens on no network, and is ended
# with the command, whatever way it ends. The command runs with Mesa's
# software OpenGL and is stopped after SECONDS.
#   with_xvfb.sh SECONDS COMMAND [ARGUMENT...]
set -euo pipefail
seconds=$1
shift

if ! command -v Xvfb >/dev/null; then
    echo "with_xvfb.sh: Xvfb is missing (Debian package xvfb)" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/formix-xvfb.XXXXXX")
xvfb_pid=
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
# Xvfb writes the display number once it accepts clients.
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; echo "with_xvfb.sh: Xvfb did not start" >&2; exit 1; }
    sleep 0.1
done
[ -s "$work/display" ] || { echo "with_xvfb.sh: Xvfb gave no display within 10 s" >&2; exit 1; }

export DISPLAY=:$(head -n 1 "$work/display")
export LIBGL_ALWAYS_SOFTWARE=1
status=0
timeout --kill-after=5 "$seconds" "$@" || status=$?
[ "$status" = 124 ] && echo "with_xvfb.sh: stopped after $seconds s: $*" >&2
exit "$status"
