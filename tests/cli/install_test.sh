#!/bin/bash
# cmake --install of a build into a scratch prefix: every file where Debian
# and the hosts look for it, the installed formix running, its manual page
# rendered by man without a warning and naming every command, and its
# completion loaded into bash completing what a user types.
# usage: install_test.sh BUILD_DIR
set -u
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log"; rm -f "$prefix.log"; exit 1; }
rm -f "$prefix.log"

expected=(bin/formix share/man/man1/formix.1 share/bash-completion/completions/formix share/doc/formix/README.md
          share/doc/formix/docs/cli.md share/doc/formix/docs/pictures/studio.png)
# The frei0r plug-in, where the build makes one (64-bit builds).
[ -e "$build/frei0r/formix.so" ] && expected+=(lib/frei0r-1/formix.so share/kdenlive/effects/frei0r_formix.xml)
# The OBS module, where the build makes one, in the folder OBS searches
# (multiarch on Debian) and its texts where OBS looks for its data.
if [ -e "$build/obs/formix-obs.so" ]; then
    obs_folder=$(cd "$prefix" && ls -d lib/*/obs-plugins lib/obs-plugins 2>/dev/null | head -n 1)
    expected+=("${obs_folder:-lib/obs-plugins}/formix-obs.so" share/obs/obs-plugins/formix-obs/locale/en-US.ini)
fi
for file in "${expected[@]}"; do
    [ -s "$prefix/$file" ] || fail "not installed: $file"
done
[ -x "$prefix/bin/formix" ] || fail "bin/formix is not executable"

# The installed tool is the built one and runs from its new place.
installed=$("$prefix/bin/formix" --version) || fail "installed formix --version failed"
[ "$installed" = "$("$build/cli/formix" --version)" ] || fail "installed formix says '$installed'"
"$prefix/bin/formix" demo "$prefix/demo.png" >/dev/null && [ -s "$prefix/demo.png" ] || fail "installed formix demo"

# The manual page: no warning from man, every command in it.
page=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/formix.1" 2>"$prefix/man-warnings")
[ -s "$prefix/man-warnings" ] && fail "man warns: $(cat "$prefix/man-warnings")"
for command in $("$prefix/bin/formix" help | sed -n '/^commands:/,/^$/p' | awk 'NR > 1 && /^  [a-z]/ {print $1}'); do
    grep -q "^   formix $command" <<<"$page" || fail "the manual page has no section for $command"
done
grep -q "formix --version" <<<"$page" || fail "the manual page does not show --version"

# Completion, as bash runs it on Tab: the words typed so far, the last one
# being completed; the offered words sorted on one line.
complete_words() {
    PATH="$prefix/bin:$PATH" bash -c '
        source "$1"; shift
        cd "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 )); COMPREPLY=()
        _formix
        [ ${#COMPREPLY[@]} -gt 0 ] && printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' \
        bash "$prefix/share/bash-completion/completions/formix" "$prefix/files" "$@"
}
mkdir -p "$prefix/files/sub dir"
touch "$prefix/files/look.qvs" "$prefix/files/photo.png" "$prefix/files/Formix.qlm"
expect_completion() {   # expected, then the words
    local expected=$1; shift
    local got
    got=$(complete_words "$@")
    [ "$got" = "$expected" ] || fail "completing '$*': got '$got', expected '$expected'"
}
expect_completion "render " formix re
expect_completion "--version " formix --ver
expect_completion "--preset " formix render --pre
expect_completion "glitch glow " formix render --preset gl
expect_completion "look.qvs sub dir " formix render --settings ""
expect_completion "Formix.qlm sub dir " formix make --module ""
expect_completion "sub dir " formix make --dir ""
expect_completion "" formix render -r ""
expect_completion "studio " formix help st
expect_completion "photo.png sub dir " formix demo ""
expect_completion "--quiet " formix render --qu

[ "$failures" = 0 ] && echo "install: all checks passed"
exit $((failures > 0))
