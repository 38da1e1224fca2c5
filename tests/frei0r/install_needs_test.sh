#!/usr/bin/env bash
# The install steps of DOCS (docs/frei0r.md) name every shared library the
# built plug-in needs beyond the C and C++ runtimes, and the Debian package
# it comes with: a machine that did not build the plug-in needs them too,
# and without one no host loads it.
#   install_needs_test.sh PLUGIN DOCS
set -euo pipefail

plugin=$1
docs=$2
failures=0

# Every Debian system has these.
base='^(libc|libm|libstdc\+\+|libgcc_s|ld-linux-x86-64|libpthread|libdl)\.so'

while read -r soname; do
    [[ $soname =~ $base ]] && continue
    path=$(ldd "$plugin" | awk -v name="$soname" '$1 == name { print $3 }')
    if [ -z "$path" ] || [ ! -e "$path" ]; then
        echo "FAIL: $soname: not found on this machine" >&2
        failures=$((failures + 1))
        continue
    fi
    package=$(dpkg -S "$(realpath "$path")" | head -n 1)
    package=${package%%:*}
    for name in "$soname" "$package"; do
        if ! grep -qF -- "\`$name\`" "$docs"; then
            echo "FAIL: the docs do not name \`$name\` (the plug-in needs $soname, from $package)" >&2
            failures=$((failures + 1))
        fi
    done
done < <(objdump -p "$plugin" | awk '$1 == "NEEDED" { print $2 }')

[ "$failures" = 0 ] || exit 1
echo "the docs name what formix.so needs"
