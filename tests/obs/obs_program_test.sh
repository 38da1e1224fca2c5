#!/usr/bin/env bash
# formix-obs inside the obs program itself: a config folder of its own
# (scripts/lib/obs_config.sh) with a media clip carrying formix_filter and
# an image carrying formix_video_filter, both inverting their colours;
# obs records a few seconds to mkv on a private X display and is stopped
# with SIGINT, which ends the recording cleanly. The recorded pixels must
# show both filters: a module that did not load only makes obs log
# "Source ID ... not found" and record the sources unfiltered.
#   obs_program_test.sh MODULE_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --inside ]; then
    # On the X display: run obs until it has recorded a few seconds.
    recordings=$2
    obs --multi --disable-missing-files-check --collection C --profile P --scene S --startrecording \
        --minimize-to-tray >"$recordings/../obs.out" 2>&1 &
    obs_pid=$!
    for _ in $(seq 300); do
        file=$(ls "$recordings"/*.mkv 2>/dev/null | head -n 1 || true)
        [ -n "$file" ] && break
        kill -0 "$obs_pid" 2>/dev/null || break
        sleep 0.1
    done
    sleep 4
    kill -INT "$obs_pid" 2>/dev/null || true
    for _ in $(seq 200); do
        kill -0 "$obs_pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$obs_pid" 2>/dev/null; then
        echo "obs did not end within 20 s of SIGINT" >&2
        kill -KILL "$obs_pid" 2>/dev/null || true
    fi
    wait "$obs_pid" 2>/dev/null || true
    exit 0
fi

module_dir=$(cd "$1" && pwd)
for tool in obs ffmpeg Xvfb; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/test installs it)" >&2; exit 1; }
done
source "$here/../../scripts/lib/obs_config.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/formix-obs-program.XXXXXX")
trap '[ -n "${FORMIX_KEEP:-}" ] || rm -rf "$work"' EXIT

# The clip and the image, each of one colour: B, G, R.
ffmpeg -v error -f lavfi -i color=c=0x603010:s=160x240:r=30 -t 4 -c:v libx264 -pix_fmt yuv420p "$work/clip.mp4"
ffmpeg -v error -f lavfi -i color=c=0x2050c0:s=160x240 -frames:v 1 "$work/image.png"
invert='{"blue": "255 - b", "green": "255 - g", "red": "255 - r"}'
write_obs_config "$work/config" 320 240 "$work/clip.mp4" "$work/image.png" "$work/recordings" "$invert" "$invert"

# OBS's stream-services module fetches its list of services at start:
# through a proxy that is no one, so the test stays off the network.
https_proxy=http://127.0.0.1:9 http_proxy=http://127.0.0.1:9 no_proxy= \
XDG_CONFIG_HOME=$work/config OBS_PLUGINS_PATH=$module_dir OBS_PLUGINS_DATA_PATH=$module_dir \
    bash "$here/with_xvfb.sh" 90 bash "$0" --inside "$work/recordings"

recording=$(ls "$work/recordings"/*.mkv 2>/dev/null | head -n 1 || true)
log=$(ls "$work/config/obs-studio/logs"/*.txt 2>/dev/null | tail -n 1 || true)
show_log() {
    [ -n "$log" ] && grep -iE "formix|not found|error|failed" "$log" | head -n 20 >&2
    true
}
if [ -z "$recording" ]; then
    echo "FAIL: obs recorded nothing" >&2
    cat "$work/obs.out" >&2 || true
    show_log
    exit 1
fi

# B G R A of the pixel at X,Y of the recording's frame at 2 s.
pixel() {
    ffmpeg -v error -ss 2 -i "$recording" -frames:v 1 -vf "format=bgra,crop=1:1:$1:$2" -f rawvideo -pix_fmt bgra - |
        od -An -tu1 | tr -s ' ' | sed 's/^ //'
}

failures=0
check() {   # WHAT X Y B G R
    local got b g r
    got=$(pixel "$2" "$3")
    read -r b g r _ <<<"$got"
    if [ -z "$got" ] || (( (b - $4) ** 2 > 64 || (g - $5) ** 2 > 64 || (r - $6) ** 2 > 64 )); then
        echo "FAIL: $1 at ($2, $3): B G R $got, expected about $4 $5 $6 (the source inverted)" >&2
        failures=$((failures + 1))
    fi
}
# The clip 0x603010 (R 96, G 48, B 16) inverted; the image 0x2050c0 inverted.
check "the clip through formix_filter" 80 120 239 207 159
check "the image through formix_video_filter" 240 120 63 175 223
if [ "$failures" -gt 0 ]; then
    show_log
    exit 1
fi
# The module's texts were found in its data folder.
if [ -n "$log" ] && grep -q "Failed to load 'en-US' text for module: 'formix-obs.so'" "$log"; then
    echo "FAIL: obs did not find formix-obs's texts under $module_dir/formix-obs" >&2
    exit 1
fi
echo "obs recorded both sources filtered"
