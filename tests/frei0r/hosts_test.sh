#!/usr/bin/env bash
# formix.so inside a real host: every frame a host filters through the
# plug-in must equal what `formix render` makes of the same raw BGRA frames.
#   hosts_test.sh HOST FORMIX PLUGIN_DIR DOCS
# HOST is ffmpeg, melt or gstreamer. Each host has an adapter that turns
# parameters given as NAME=VALUE (the plug-in's own names) into its own
# command line, with its own quoting, as DOCS (docs/frei0r.md) explains;
# the command lines DOCS shows are run as they stand there.
set -euo pipefail

host=$1
formix=$2
export FREI0R_PATH=$3
docs=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/formix-frei0r-$host.XXXXXX")
trap 'rm -rf "$work"' EXIT
# GStreamer keeps its list of plug-ins in a registry: a private one here, so
# that this run scans the plug-in just built.
export GST_REGISTRY=$work/gst-registry.bin

failures=0
fail() {
    echo "FAIL ($host): $*" >&2
    failures=$((failures + 1))
}

# --- frames ------------------------------------------------------------------

# N frames of WxH whose every byte, alpha too, depends on position and frame.
make_frames() {   # W H N FILE
    head -c $(($1 * $2 * 4 * $3)) /dev/zero |
        "$formix" render -q --size "$1x$2" -b '(x * 7 + y * 3 + t * 5) & 255' -g '(x * y + t * 9) & 255' \
            -r '((x ^ y) * 3 + t) & 255' -a '(x * 5 + y * 11 + t * 13) & 255' - "$4"
}

# Frame K (from 0) of a raw file of WxH frames.
frame_of() {   # W H K FILE OUT
    dd if="$4" of="$5" bs=$(($1 * $2 * 4)) skip="$3" count=1 status=none
}

same() {   # WHAT EXPECTED GOT
    if [ ! -s "$3" ]; then
        fail "$1: the host wrote nothing"
    elif ! cmp -s "$2" "$3"; then
        fail "$1: differs from formix render ($(cmp "$2" "$3" 2>&1 | head -n 1))"
    fi
}

# --- quoting -------------------------------------------------------------------

# A backslash before every backslash and before each character of SET.
escape() {   # TEXT SET
    local text=$1 set="\\$2" out="" c i
    for ((i = 0; i < ${#text}; i++)); do
        c=${text:i:1}
        [[ $set == *"$c"* ]] && out+="\\"
        out+=$c
    done
    printf '%s' "$out"
}

# The words of TEXT as a cell of the docs' tables shows them: each in
# backticks, a | written \|.
table_cell() {   # TEXT
    local words word out=""
    read -ra words <<<"$1"
    for word in "${words[@]}"; do out+="${out:+ }\`${word//|/\\|}\`"; done
    printf '%s' "$out"
}

# --- the hosts -----------------------------------------------------------------

# Every adapter: W H N IN OUT ERR NAME=VALUE... ; it runs the host on N raw
# frames of WxH from IN, writes the filtered raw frames to OUT and the
# host's standard error to ERR, and returns the host's exit code.

parameter_names=(settings blue green red alpha single slider0 slider1 slider2 slider3 slider4 slider5 slider6
                 slider7 file_sliders frame_rate total time_unit preset)

# FFmpeg passes parameters by position, all up to the last one given, bools
# as y or n, and its time in milliseconds. The values go through three
# rounds of unescaping: the list (| '), the filter's options (: '), the
# filter graph (, ; [ ] '). Widths that are no multiple of 16 reach the
# plug-in with padded rows in FFmpeg 5.1, so those frames are padded to a
# multiple of 16 for the filter and cropped back.
run_ffmpeg() {
    local w=$1 h=$2 in=$4 out=$5 err=$6
    shift 6
    declare -A given=([single]=n [file_sliders]=n [frame_rate]=25 [total]=0 [time_unit]=ms)
    local pair name value list="" k
    for pair in "$@"; do given[${pair%%=*}]=${pair#*=}; done
    for k in "${!parameter_names[@]}"; do
        name=${parameter_names[k]}
        value=${given[$name]:-}
        case $name in
            single | file_sliders) [ "$value" = 1 ] && value=y || value=n ;;
            slider*) value=${value:-0} ;;
        esac
        ((k > 0)) && list+="|"
        list+=$(escape "$value" "'|")
    done
    local filter
    filter="frei0r=filter_name=formix:filter_params=$(escape "$(escape "$list" "':")" "',;[]")"
    if ((w % 16 != 0)); then filter="pad=w=ceil(iw/16)*16:h=ih:x=0:y=0,$filter,crop=w=$w:h=$h:x=0:y=0"; fi
    ffmpeg -nostdin -hide_banner -v error -y -f rawvideo -pix_fmt bgra -s "${w}x$h" -r 25 -i "$in" \
        -vf "$filter" -f rawvideo -pix_fmt bgra "$out" 2>"$err"
}

# melt reads the frames from a lossless FFV1 file (its raw video input
# does not work), at a profile of the frames' own size and rate. A string
# goes in double quotes, and one holding "=" in two pairs, or melt reads it
# as keyframes. Extra arguments for the consumer come after a lone "--".
run_melt() {
    local w=$1 h=$2 n=$3 in=$4 out=$5 err=$6
    shift 6
    local arguments=() consumer=() pair name value
    while [ $# -gt 0 ]; do
        [ "$1" = -- ] && { shift; consumer=("$@"); break; }
        name=${1%%=*}
        value=${1#*=}
        case $name in
            settings | blue | green | red | alpha | frame_rate | total | time_unit | preset)
                [[ $value == *=* ]] && value="\"$value\""
                value="\"$value\"" ;;
        esac
        arguments+=("$name=$value")
        shift
    done
    cat >"$work/profile" <<EOF
description=${w}x$h 25 fps
frame_rate_num=25
frame_rate_den=1
width=$w
height=$h
progressive=1
sample_aspect_num=1
sample_aspect_den=1
display_aspect_num=$w
display_aspect_den=$h
colorspace=709
EOF
    ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgra -s "${w}x$h" -r 25 -i "$in" -c:v ffv1 -pix_fmt bgra \
        "$work/melt-in.mkv"
    melt -quiet -profile "$work/profile" "$work/melt-in.mkv" out=$((n - 1)) -filter frei0r.formix "${arguments[@]}" \
        -consumer "avformat:$out" f=rawvideo vcodec=rawvideo pix_fmt=bgra an=1 real_time=-1 "${consumer[@]}" \
        2>"$err"
}

# GStreamer names the properties with - for _, and a string property's
# value is unwrapped twice: \ and " are escaped for both.
run_gstreamer() {
    local w=$1 h=$2 in=$4 out=$5 err=$6
    shift 6
    local properties=() pair name value
    for pair in "$@"; do
        name=${pair%%=*}
        value=${pair#*=}
        case $name in
            settings | blue | green | red | alpha | frame_rate | total | time_unit | preset)
                value="\"$(escape "\"$(escape "$value" '"')\"" '"')\"" ;;
            single | file_sliders) [ "$value" = 1 ] && value=true || value=false ;;
        esac
        properties+=("${name//_/-}=$value")
    done
    gst-launch-1.0 -q filesrc location="$in" ! rawvideoparse width="$w" height="$h" format=bgra framerate=25/1 \
        ! frei0r-filter-formix "${properties[@]}" ! filesink location="$out" 2>"$err"
}

# Runs the host, and fails the case when it does not exit normally.
through_host() {   # WHAT W H N IN OUT NAME=VALUE...
    local what=$1
    shift
    if ! "run_$host" "$1" "$2" "$3" "$4" "$5" "$work/stderr" "${@:6}"; then
        fail "$what: the host failed: $(head -c 2000 "$work/stderr")"
        return 1
    fi
}

# Runs the command line on standard input as the docs show it, every line
# of it as it stands there, in the work folder with the plug-in just built.
run_documented() {   # WHAT < COMMAND
    local command line
    command=$(cat)
    while IFS= read -r line; do
        grep -qF -- "$line" "$docs" || { fail "$1: the docs do not show: $line"; return 1; }
    done <<<"$command"
    command=${command//FREI0R_PATH=build\/native\/frei0r/FREI0R_PATH=\"\$FREI0R_PATH\"}
    rm -f "$work"/out.*
    if ! (cd "$work" && eval "$command") </dev/null >"$work/stdout" 2>"$work/stderr"; then
        fail "$1: the host failed: $(head -c 2000 "$work/stderr")"
        return 1
    fi
}

# The docs' examples for the host, on the frames and files they name.
check_documented_ffmpeg() {
    make_frames 64 48 5 "$work/in.bgra"
    "$formix" render -q --size 64x48 -b 'x > 20 ? b : 255 - b' -g '(rnd(0, 40) + g) & 255' \
        "$work/in.bgra" "$work/want.bgra"
    run_documented "the docs' first command" <<'COMMAND' || return 0
FREI0R_PATH=build/native/frei0r ffmpeg -f rawvideo -pix_fmt bgra -s 64x48 -r 25 -i in.bgra \
  -vf 'frei0r=formix:|x > 20 ? b \\: 255 - b|(rnd(0\, 40) + g) & 255|||n|0|0|0|0|0|0|0|0|n|25|4|ms' \
  -f rawvideo -pix_fmt bgra out.bgra
COMMAND
    same "the docs' first command" "$work/want.bgra" "$work/out.bgra"

    ffmpeg -nostdin -v error -f rawvideo -pix_fmt bgra -s 64x48 -r 25 -i "$work/in.bgra" "$work/clip.mp4"
    run_documented "the docs' video command" <<'COMMAND' || return 0
FREI0R_PATH=build/native/frei0r ffmpeg -i clip.mp4 \
  -vf 'frei0r=formix:|||(t * 8 + r) & 255||n|0|0|0|0|0|0|0|0|n|25|0|ms' out.mp4
COMMAND
    [ -s "$work/out.mp4" ] || fail "the docs' video command wrote no video"
    run_documented "the docs' preset command" <<'COMMAND' || return 0
FREI0R_PATH=build/native/frei0r ffmpeg -i clip.mp4 \
  -vf 'frei0r=formix:|||||n|0|0|0|0|0|0|0|0|y|25|0|ms|sepia' out.mp4
COMMAND
    [ -s "$work/out.mp4" ] || fail "the docs' preset command wrote no video"

    make_frames 64 48 3 "$work/in.bgra"
    "$formix" render -q --size 64x48 -b "255 - b // b's inverse" -g 'g ^ 85' "$work/in.bgra" "$work/want.bgra"
    run_documented "the docs' command with a quote" <<'COMMAND' || return 0
FREI0R_PATH=build/native/frei0r ffmpeg -f rawvideo -pix_fmt bgra -s 64x48 -r 25 -i in.bgra \
  -vf 'frei0r=formix:|255 - b // b\\\\\\\'\''s inverse|g ^ 85|||n|0|0|0|0|0|0|0|0|n|25|0|ms' \
  -f rawvideo -pix_fmt bgra out.bgra
COMMAND
    same "the docs' command with a quote" "$work/want.bgra" "$work/out.bgra"

    # t and the file's sliders show whether the time unit and file_sliders
    # were taken.
    "$formix" settings --write "$work/f.qvs" -b '(x * 4 + t * 30) & 255' -g 'ctl(1) + y' -r 'ctl(6) - r' \
        --slider 1=90 --slider 6=200
    make_frames 64 48 5 "$work/in.bgra"
    "$formix" render -q --size 64x48 --settings "$work/f.qvs" "$work/in.bgra" "$work/want.bgra"
    run_documented "the docs' settings file command" <<'COMMAND' || return 0
FREI0R_PATH=build/native/frei0r ffmpeg -f rawvideo -pix_fmt bgra -s 64x48 -r 25 -i in.bgra \
  -vf 'frei0r=formix:f.qvs|||||n|0|0|0|0|0|0|0|0|y|25|0|ms' -f rawvideo -pix_fmt bgra out.bgra
COMMAND
    same "the docs' settings file command" "$work/want.bgra" "$work/out.bgra"

    make_frames 50 30 3 "$work/in.bgra"
    "$formix" render -q --size 50x30 -b 'x * 5' -g 'y * 7 + t' -r '255 - r' -a 'a ^ 85' \
        "$work/in.bgra" "$work/want.bgra"
    run_documented "the docs' padded command" <<'COMMAND' || return 0
FREI0R_PATH=build/native/frei0r ffmpeg -f rawvideo -pix_fmt bgra -s 50x30 -r 25 -i in.bgra \
  -vf 'pad=w=ceil(iw/16)*16:h=ih:x=0:y=0,frei0r=formix:|x * 5|y * 7 + t|255 - r|a ^ 85|n|0|0|0|0|0|0|0|0|n|25|0|ms,crop=w=50:h=30:x=0:y=0' \
  -f rawvideo -pix_fmt bgra out.bgra
COMMAND
    same "the docs' padded command" "$work/want.bgra" "$work/out.bgra"
}

check_documented_melt() {
    make_frames 64 48 5 "$work/in.bgra"
    "$formix" render -q --size 64x48 -b 'x > 20 ? b : 255 - b' -r '(x | y) == 5 ? 255 : r' \
        "$work/in.bgra" "$work/want.bgra"
    ffmpeg -nostdin -v error -f rawvideo -pix_fmt bgra -s 64x48 -r 25 -i "$work/in.bgra" -c:v ffv1 -pix_fmt bgra \
        "$work/in.mkv"
    sed -n '/^description=64x48 25 fps$/,/^colorspace=709$/p' "$docs" >"$work/profile"
    [ "$(wc -l <"$work/profile")" = 11 ] || fail "the docs' profile is not there"
    run_documented "the docs' command" <<'COMMAND' || return 0
FREI0R_PATH=build/native/frei0r melt -profile ./profile in.mkv out=4 -filter frei0r.formix \
  'blue="x > 20 ? b : 255 - b"' 'red=""(x | y) == 5 ? 255 : r""' 'slider0=0=0;4=1' \
  -consumer avformat:out.bgra f=rawvideo vcodec=rawvideo pix_fmt=bgra an=1 real_time=-1
COMMAND
    same "the docs' command" "$work/want.bgra" "$work/out.bgra"
}

check_documented_gstreamer() {
    make_frames 64 48 5 "$work/in.bgra"
    "$formix" render -q --size 64x48 -b 'x > 20 ? b : 255 - b' "$work/in.bgra" "$work/want.bgra"
    run_documented "the docs' command" <<'COMMAND' || return 0
FREI0R_PATH=build/native/frei0r gst-launch-1.0 -q filesrc location=in.bgra \
  ! rawvideoparse width=64 height=48 format=bgra framerate=25/1 \
  ! frei0r-filter-formix blue='"\"x > 20 ? b : 255 - b\""' slider0=0.25 \
  ! filesink location=out.bgra
COMMAND
    same "the docs' command" "$work/want.bgra" "$work/out.bgra"
}

# Formulas with the characters each host quotes (spaces, ? : , = | ( )),
# using t, T and rnd, over five frames.
check_formulas() {
    local w=64 h=48
    local blue='x > 20 ? b : 255 - b' green='(rnd(0, 40) + g) & 255' red='(x | y) == 5 ? 255 : (t * 40 + r) & 255'
    local alpha='T * 50 - a'
    make_frames "$w" "$h" 5 "$work/in.bgra"
    "$formix" render -q --size "${w}x$h" -b "$blue" -g "$green" -r "$red" -a "$alpha" --time 0 --total 4 \
        "$work/in.bgra" "$work/want.bgra"
    through_host "formulas at ${w}x$h" "$w" "$h" 5 "$work/in.bgra" "$work/got.bgra" \
        blue="$blue" green="$green" red="$red" alpha="$alpha" total=4 || return 0
    same "formulas at ${w}x$h" "$work/want.bgra" "$work/got.bgra"
}

# A frame size that is no multiple of 8 (nor of 16: FFmpeg pads and crops,
# so the formulas read nothing that depends on the frame's width).
check_odd_size() {
    local blue='x * 5' green='y * 7 + t' red='255 - r' alpha='a ^ 85'
    make_frames 50 30 3 "$work/in.bgra"
    "$formix" render -q --size 50x30 -b "$blue" -g "$green" -r "$red" -a "$alpha" "$work/in.bgra" "$work/want.bgra"
    through_host "50x30" 50 30 3 "$work/in.bgra" "$work/got.bgra" blue="$blue" green="$green" red="$red" \
        alpha="$alpha" || return 0
    same "frames of 50x30" "$work/want.bgra" "$work/got.bgra"
}

# A settings file (its path with a space) whose sliders the filter takes.
check_settings_file() {
    local file="$work/my settings.qvs"
    "$formix" settings --write "$file" -b 'ctl(2) + x' -g 'map(0, g)' --slider 0=200 --slider 1=40 --slider 2=77
    make_frames 40 24 2 "$work/in.bgra"
    "$formix" render -q --size 40x24 --settings "$file" "$work/in.bgra" "$work/want.bgra"
    through_host "settings file" 40 24 2 "$work/in.bgra" "$work/got.bgra" settings="$file" file_sliders=1 \
        slider2=0.5 || return 0
    same "settings file with file_sliders" "$work/want.bgra" "$work/got.bgra"
}

# FFmpeg: every row of the docs' quoting table, typed as it says inside the
# shell's single quotes, brings its characters to the plug-in as they are.
# They go in a comment after a name that does not compile, so that the
# plug-in's message shows the formula it got, and a second formula after
# it shows that the list was not thrown out of step.
check_ffmpeg_quoting() {
    local rows chars written cells row command
    make_frames 16 8 1 "$work/in.bgra"
    # the characters, a tab, and how the table says to type them
    mapfile -t rows <<'ROWS'
, ; [ ]	\, \; \[ \]
:	\\:
|	\\\\|
'	\\\\\\\'\''
? = ( ) "	? = ( ) "
ROWS
    for row in "${rows[@]}"; do
        chars=${row%%$'\t'*}
        written=${row#*$'\t'}
        if [ "$chars" = "$written" ]; then
            cells='| spaces, `?`, `=`, `(`, `)`, `"` | as they are |'
        else
            cells="| $(table_cell "$chars") | $(table_cell "$written") |"
        fi
        grep -qF -- "$cells" "$docs" || { fail "quoting $chars: the docs do not show: $cells"; continue; }
        command="ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgra -s 16x8 -r 25 -i in.bgra \
            -vf 'frei0r=formix:|foo // $written|bar' -f rawvideo -pix_fmt bgra out.bgra"
        if ! (cd "$work" && eval "$command") </dev/null >/dev/null 2>"$work/stderr"; then
            fail "quoting $chars: the host failed: $(head -c 2000 "$work/stderr")"
        elif ! grep -qxF -- "  foo // $chars" "$work/stderr"; then
            fail "quoting $chars: the plug-in got another formula: $(head -c 2000 "$work/stderr")"
        elif ! grep -qF "green formula:1:1: error: unknown name 'bar'" "$work/stderr"; then
            fail "quoting $chars: the formula after it went astray: $(head -c 2000 "$work/stderr")"
        fi
    done
}

# Values the plug-in cannot use: the frames pass through, the host ends
# normally, and standard error tells the fault once. Green's formula, which
# would change every frame, shows that they did pass through.
check_bad_values() {
    local cases=(
        "red=x + foo" "red formula:1:5: error: unknown name 'foo'"
        "frame_rate=1e308"
        "frame_rate takes frames a second above 0 and at most 1000 (25, 29.97 or 30000/1001): '1e308'"
        "total=-1" "total takes a whole number from 0 to 2147483647: '-1'"
    )
    # GStreamer refuses a slider that is not a number itself.
    [ "$host" = gstreamer ] || cases+=("slider0=nan" "slider0 takes a number (0 to 1), not NaN")
    local k told
    make_frames 32 16 3 "$work/in.bgra"
    for ((k = 0; k < ${#cases[@]}; k += 2)); do
        through_host "${cases[k]}" 32 16 3 "$work/in.bgra" "$work/got.bgra" green='255 - g' "${cases[k]}" || continue
        same "${cases[k]} (frames pass through)" "$work/in.bgra" "$work/got.bgra"
        told=$(grep -cF -- "${cases[k + 1]}" "$work/stderr" || true)
        [ "$told" = 1 ] || fail "${cases[k]}: told $told times: $(head -c 2000 "$work/stderr")"
    done
}

# Gallery effects by name (parameter 18), with their own slider values and
# with the slider parameters, against formix render --preset. The first
# effects of the list and the last, so that a time effect is among them.
# The width is a multiple of 16: FFmpeg 5.1 would pad another one, and an
# effect drawn to the frame's size would see the padded width.
check_presets() {
    local names name
    mapfile -t names < <("$formix" presets | awk '{print $1}' | sed -n '1,3p;$p')
    make_frames 48 24 3 "$work/in.bgra"
    for name in "${names[@]}"; do
        "$formix" render -q --size 48x24 --total 2 --preset "$name" "$work/in.bgra" "$work/want.bgra"
        through_host "preset $name" 48 24 3 "$work/in.bgra" "$work/got.bgra" preset="$name" file_sliders=1 total=2 ||
            continue
        same "preset $name with its sliders" "$work/want.bgra" "$work/got.bgra"
        "$formix" render -q --size 48x24 --total 2 --preset "$name" --slider 0=0 --slider 1=0 --slider 2=0 \
            --slider 3=0 --slider 4=0 --slider 5=0 --slider 6=0 --slider 7=0 "$work/in.bgra" "$work/want.bgra"
        through_host "preset $name" 48 24 3 "$work/in.bgra" "$work/got.bgra" preset="$name" total=2 || continue
        same "preset $name with the slider parameters" "$work/want.bgra" "$work/got.bgra"
    done
}

# A frame wider than 32768 pixels. The formulas read nothing of a pixel's
# place, so formix render, which takes at most 16384 a side, makes the same
# bytes of them as of frames of 10000x32. (melt itself changes frames only
# a few rows high, and some widths of this size.)
check_wide_frame() {
    local blue='255 - b' green='g ^ 85' red='(r + t * 40) & 255'
    make_frames 10000 32 2 "$work/in.bgra"
    "$formix" render -q --size 10000x32 -b "$blue" -g "$green" -r "$red" "$work/in.bgra" "$work/want.bgra"
    through_host "40000x8" 40000 8 2 "$work/in.bgra" "$work/got.bgra" blue="$blue" green="$green" red="$red" ||
        return 0
    same "frames of 40000x8" "$work/want.bgra" "$work/got.bgra"
}

# melt: slider0 keyframed over frames 0 to 4 in each way the docs' table
# shows, against formix render with the slider values the table gives.
# Where a keyframe's | or ~ goes decides where the step or the easing is.
check_keyframed_slider() {
    local keyframes=('0=0;4=1' '0|=0;4=1' '0~=0;4=1' '0=0;4|=1' '0=0;2|=0.5;4=1')
    local values=('0 64 128 191 255' '0 0 0 0 255' '0 52 128 203 255' '0 64 128 191 255' '0 64 128 128 255')
    local i k row slider
    make_frames 24 16 5 "$work/in.bgra"
    for i in "${!keyframes[@]}"; do
        row="| $(table_cell "${keyframes[i]}") | ${values[i]// /, } |"
        grep -qxF -- "$row" "$docs" || { fail "keyframes ${keyframes[i]}: the docs do not show: $row"; continue; }
        read -ra slider <<<"${values[i]}"
        : >"$work/want.bgra"
        for k in 0 1 2 3 4; do
            frame_of 24 16 "$k" "$work/in.bgra" "$work/frame.bgra"
            "$formix" render -q --size 24x16 -b 'ctl(0)' -g 'val(0, 0, 100) + x' --slider "0=${slider[k]}" \
                --time "$k" "$work/frame.bgra" "$work/one.bgra"
            cat "$work/one.bgra" >>"$work/want.bgra"
        done
        through_host "keyframes ${keyframes[i]}" 24 16 5 "$work/in.bgra" "$work/got.bgra" blue='ctl(0)' \
            green='val(0, 0, 100) + x' "slider0=${keyframes[i]}" || continue
        same "keyframes ${keyframes[i]}" "$work/want.bgra" "$work/got.bgra"
    done
}

# melt: with real_time=-2 each of two threads makes an instance, and each
# instance tells a fault once.
check_fault_per_instance() {
    make_frames 32 16 8 "$work/in.bgra"
    through_host "fault on two threads" 32 16 8 "$work/in.bgra" "$work/got.bgra" red='x + foo' -- real_time=-2 ||
        return 0
    local told
    told=$(grep -c "red formula:1:5: error: unknown name 'foo'" "$work/stderr" || true)
    [ "$told" = 2 ] ||
        fail "fault on two threads: told $told times, not once an instance: $(head -c 2000 "$work/stderr")"
}

# melt: with real_time=-2 two worker threads each make an instance and
# filter every other frame at the same time.
check_instances_on_threads() {
    local blue='(rnd(0, 99) + x * t) & 255' red='src(x + t, y, 2)'
    make_frames 48 40 8 "$work/in.bgra"
    "$formix" render -q --size 48x40 -b "$blue" -r "$red" --time 0 --total 0 "$work/in.bgra" "$work/want.bgra"
    through_host "instances on threads" 48 40 8 "$work/in.bgra" "$work/got.bgra" blue="$blue" red="$red" \
        -- real_time=-2 || return 0
    same "instances on two threads" "$work/want.bgra" "$work/got.bgra"
}

# melt: the filter property "threads" makes MLT call one instance with
# slices of a frame from several threads at once. The slices are filtered
# one after the other, each as a frame of its own: the host ends normally
# with every frame written.
check_sliced_frames() {
    make_frames 48 40 6 "$work/in.bgra"
    through_host "sliced frames" 48 40 6 "$work/in.bgra" "$work/got.bgra" blue='(rnd(0, 99) + x * t) & 255' \
        threads=2 -- real_time=-2 || return 0
    [ "$(stat -c %s "$work/got.bgra")" = $((48 * 40 * 4 * 6)) ] || fail "sliced frames: not every frame was written"
}

case $host in
    ffmpeg | melt | gstreamer) ;;
    *) echo "unknown host '$host' (ffmpeg, melt, gstreamer)" >&2; exit 2 ;;
esac
for program in ffmpeg melt gst-launch-1.0; do
    command -v "$program" >/dev/null || { echo "$program is missing; scripts/test installs it" >&2; exit 1; }
done

"check_documented_$host"
check_formulas
check_odd_size
check_wide_frame
check_settings_file
check_presets
check_bad_values
if [ "$host" = ffmpeg ]; then
    check_ffmpeg_quoting
fi
if [ "$host" = melt ]; then
    check_keyframed_slider
    check_fault_per_instance
    check_instances_on_threads
    check_sliced_frames
fi

if [ "$failures" -gt 0 ]; then
    echo "$host: $failures check(s) failed" >&2
    exit 1
fi
echo "$host: formix.so gives formix render's bytes"
