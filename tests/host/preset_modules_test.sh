#!/usr/bin/env bash
# Every effect of the gallery as the Windows host meets it: formix make
# --preset (the native tool) writes its standalone module from the built
# generator module, quhost loads it under wine, runs its setup as the host
# does (the slider dialog, where the effect offers sliders, closed with
# OK) and renders a frame, and the frame must be the bytes formix render
# --preset gives.
# Usage: preset_modules_test.sh FORMIX QUHOST GENERATOR WINE-RUN
# Exits 77 (skipped) when the native tool is not built.
set -u
formix=$1 quhost=$2 generator=$3 wine_run=$4
if [ ! -x "$formix" ]; then
    echo "skipped: no native formix at $formix (build the native preset first)"
    exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
width=40 height=30
# Any bytes do: both sides read the same file.
head -c $((width * height * 4)) /dev/urandom > in.raw
echo "click 1" > ok.script   # the dialog's OK button
passed=0 failed=0
while read -r name _; do
    made=$("$formix" make --module "$generator" --preset "$name" --dir . 2>&1) || {
        echo "FAIL $name: formix make: $made"; failed=$((failed + 1)); continue; }
    module=$(basename "${made#wrote }")
    "$formix" render -q --preset "$name" --size ${width}x$height --time 5 --total 20 in.raw expected.raw
    rm -f got.raw
    # Setup loads the tables the frame needs; with a dialog it runs modally.
    if "$formix" presets "$name" | grep -qE '^(slider|map) [0-9]'; then setup=(--script ok.script); else setup=(1); fi
    "$wine_run" "$quhost" "$module" --size ${width}x$height --time 5 --total 20 --source in.raw --output got.raw \
        "${setup[@]}" 0 >quhost.log 2>&1
    if cmp -s expected.raw got.raw; then
        passed=$((passed + 1))
    else
        echo "FAIL $name: the module $module renders other bytes than formix render --preset"
        cat quhost.log
        failed=$((failed + 1))
    fi
done < <("$formix" presets)
echo "$passed passed, $failed failed"
[ $failed -eq 0 ] && [ $passed -gt 0 ]
