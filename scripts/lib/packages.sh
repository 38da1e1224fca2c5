# Installs the Debian packages a step needs when they are missing, and stops
# with the missing piece named when that is not possible.
# Usage (sourced): ensure_packages PACKAGE...

formix_missing_packages() {
    local package missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    echo "${missing[@]}"
}

formix_as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"
    elif command -v sudo >/dev/null; then sudo "$@"
    else return 1
    fi
}

ensure_packages() {
    local missing
    missing=$(formix_missing_packages "$@")
    [ -z "$missing" ] && return 0
    # 32-bit Windows programs under wine need the i386 architecture.
    case " $missing " in
        *":i386"*)
            dpkg --print-foreign-architectures | grep -qx i386 ||
                formix_as_root dpkg --add-architecture i386 || {
                    echo "error: cannot enable the i386 architecture for: $missing" >&2; return 1; }
            ;;
    esac
    echo "Installing missing packages: $missing"
    if ! { formix_as_root apt-get update -qq &&
           DEBIAN_FRONTEND=noninteractive formix_as_root apt-get install -y -qq --no-install-recommends $missing \
               >/tmp/formix-apt.log 2>&1; }; then
        echo "error: could not install: $missing (see /tmp/formix-apt.log; root or sudo is needed)" >&2
        return 1
    fi
    missing=$(formix_missing_packages "$@")
    if [ -n "$missing" ]; then
        echo "error: still missing after installing: $missing" >&2
        return 1
    fi
}

# What each build needs.
FORMIX_NATIVE_PACKAGES="g++ cmake ninja-build googletest pkg-config libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libpng-dev zlib1g-dev llvm-15-dev"
# The frei0r plug-in's header; the hosts the native build's tests run it in.
FORMIX_NATIVE_PACKAGES+=" frei0r-plugins-dev"
# The studio's JSON library; the browser its tests run it in.
FORMIX_NATIVE_PACKAGES+=" nlohmann-json3-dev"
# The OBS module's headers and library.
FORMIX_NATIVE_PACKAGES+=" libobs-dev"
FORMIX_STUDIO_TEST_PACKAGES="chromium"
FORMIX_FREI0R_HOST_PACKAGES="ffmpeg melt gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good"
FORMIX_FREI0R_HOST_PACKAGES+=" gstreamer1.0-plugins-bad"
# The OBS module's tests: OBS itself, on a private X display with Mesa's
# software OpenGL. Apart from the native packages, so that scripts/run
# does not install OBS and its Qt to run the formix tool.
FORMIX_OBS_TEST_PACKAGES="obs-studio xvfb xauth libegl-mesa0 libgl1-mesa-dri"
FORMIX_LINUX_X86_PACKAGES="g++-multilib libpng-dev:i386 zlib1g-dev:i386"
FORMIX_WIN32_PACKAGES="g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 xvfb xauth"
# The manual page's test renders it with man.
FORMIX_NATIVE_PACKAGES+=" man-db"
# scripts/package: dpkg-shlibdeps and lintian; its test installs the
# package with apt-get --simulate and runs it under FFmpeg.
FORMIX_PACKAGE_PACKAGES="dpkg-dev lintian ffmpeg"
# The sanitize build: clang with its sanitizer and libFuzzer runtimes.
FORMIX_SANITIZE_PACKAGES="clang libclang-rt-dev"

# The studio's browser tests: Debian's chromium, and playwright-core from
# npm (tests/studio/package-lock.json) to drive it. Node.js comes from
# Debian when the machine has none.
ensure_studio_test_tools() {
    ensure_packages $FORMIX_STUDIO_TEST_PACKAGES || return 1
    if ! command -v npm >/dev/null; then ensure_packages nodejs npm || return 1; fi
    local dir=tests/studio
    if [ ! -d "$dir/node_modules/playwright-core" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules" ]; then
        echo "Installing the studio tests' npm packages (npm ci in $dir)"
        (cd "$dir" && npm ci --no-audit --no-fund >/tmp/formix-npm.log 2>&1) || {
            echo "error: npm ci failed in $dir (see /tmp/formix-npm.log)" >&2; return 1; }
    fi
}