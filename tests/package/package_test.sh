#!/bin/bash
# The Debian package as a user gets it: apt resolves its dependencies, and
# unpacked into a scratch folder its formix runs, its manual page renders
# without a warning, its completion completes in bash, and FFmpeg renders
# through its frei0r plug-in the bytes formix renders.
# usage: package_test.sh PACKAGE.deb
set -u
deb=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

version=$(dpkg-deb -f "$deb" Version)

# apt finds every package the Depends line names.
if apt-get install --simulate "$deb" >"$work/apt.log" 2>&1 && grep -q "^Inst formix (${version//./\\.}" "$work/apt.log"; then
    pass "apt-get install --simulate resolves"
else
    fail "apt-get install --simulate: $(tail -n 5 "$work/apt.log")"
fi

root=$work/root
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x"; exit 1; }
formix=$root/usr/bin/formix

said=$("$formix" --version) && [[ $said == "formix $version"* ]] && pass "formix --version: $said" ||
    fail "formix --version says '$said', the package is $version"
(cd "$work" && "$formix" demo >/dev/null) && [ -s "$work/formix-demo.png" ] && pass "formix demo" || fail "formix demo"

warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/formix.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] && pass "man page renders" || fail "man warns: $warnings"

# The OBS module: in the folder Debian's OBS searches, with its texts, and
# every symbol it needs found (libobs comes with OBS, not with Depends).
obs_module=$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/obs-plugins/formix-obs.so
if [ ! -s "$obs_module" ] || [ ! -s "$root/usr/share/obs/obs-plugins/formix-obs/locale/en-US.ini" ]; then
    fail "the OBS module or its texts are missing"
elif unresolved=$(ldd -r "$obs_module" 2>&1 | grep -E "not found|undefined symbol"); then
    fail "the OBS module does not link: $unresolved"
else
    pass "the OBS module is where OBS looks and links"
fi

completed=$(bash -c 'source "$1"; COMP_WORDS=(formix re); COMP_CWORD=1; _formix; echo "${COMPREPLY[*]}"' \
            bash "$root/usr/share/bash-completion/completions/formix")
[ "$completed" = render ] && pass "completion: formix re -> render" || fail "completion of 'formix re' gave '$completed'"

# FFmpeg through the packaged plug-in, against formix render of the same
# frames: the same formulas, slider and time.
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 2 -f rawvideo -pix_fmt bgra \
    "$work/two.bgra" || fail "ffmpeg cannot make the source frames"
FREI0R_PATH=$root/usr/lib/frei0r-1 ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgra -s 64x48 -r 25 \
    -i "$work/two.bgra" -vf 'frei0r=formix:|255 - b|(x * y + t * 40) & 255|src(x + 1\, y\, 2)||n|0|0|0|0|0|0|0|0|n|25|1|ms' \
    -f rawvideo -pix_fmt bgra "$work/ffmpeg.bgra" 2>"$work/ffmpeg.log" || fail "ffmpeg: $(cat "$work/ffmpeg.log")"
"$formix" render -q --size 64x48 --total 1 -b "255 - b" -g "(x * y + t * 40) & 255" -r "src(x + 1, y, 2)" \
    "$work/two.bgra" "$work/formix.bgra" || fail "formix render of the frames"
if [ -s "$work/ffmpeg.bgra" ] && cmp -s "$work/ffmpeg.bgra" "$work/formix.bgra"; then
    pass "FFmpeg renders through the packaged plug-in what formix renders"
else
    fail "FFmpeg's frames differ from formix's ($(stat -c %s "$work/ffmpeg.bgra" 2>/dev/null || echo no) bytes)"
fi
! cmp -s "$work/two.bgra" "$work/ffmpeg.bgra" || fail "FFmpeg's frames are the source: the plug-in did nothing"

[ "$failures" = 0 ] && echo "package: all checks passed"
exit $((failures > 0))
