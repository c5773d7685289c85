#!/usr/bin/env bash
# Cross-builds the station for arm64 (64-bit ARM boards: Raspberry Pi 4/5 and
# the like, running Debian 12) on an amd64 Debian 12 machine, with Debian's
# own tools: crossbuild-essential-arm64, the :arm64 development packages
# through multiarch, and qemu's user-mode emulator for the programs the build
# runs (JUCE's LV2 manifest generator loads the built plug-in) and for the
# tests. Installs what it needs first, like scripts/setup.sh.
#
# usage: scripts/cross-arm64.sh [package|tests|compare|all]   (default: all)
#   package  build/arm64-release: the VST3 and LV2 plug-ins, lumiro-station,
#            lumiro-render and lumiro-looper-station_<version>_arm64.deb, which
#            is then checked: Architecture arm64, AArch64 code, lintian as
#            strict as scripts/package.sh is for amd64.
#   tests    build/arm64-tests: the engine tests and the processor's golden
#            tests, run under emulation.
#   compare  tests/arm64/compare-renders.sh: the arm64 lumiro-render (of
#            build/arm64-tests) under emulation against the amd64 one
#            ($LUMIRO_AMD64_RENDER, or one built in build/amd64-render),
#            byte for byte.
# The amd64 builds are not touched.
set -euo pipefail
cd "$(dirname "$0")/.."

what=${1:-all}
case "$what" in
package | tests | compare | all) ;;
*)
    echo "usage: $0 [package|tests|compare|all]" >&2
    exit 2
    ;;
esac

scripts/setup.sh

# What the cross build needs beyond the native one: the cross compilers, the
# emulator, and the arm64 libraries the station links, with their headers and
# .pc files (JACK and lilv only so that the tests' folders configure).
host_packages=(crossbuild-essential-arm64 qemu-user-static dpkg-dev file)
target_packages=(
    libasound2-dev libflac-dev libfreetype-dev libjpeg-dev libpng-dev zlib1g-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxrender-dev
    libgtest-dev libjack-jackd2-dev liblilv-dev
)
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
missing=()
for p in "${host_packages[@]}" "${target_packages[@]/%/:arm64}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
        $sudo dpkg --add-architecture arm64
    fi
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)
toolchain=$PWD/cmake/toolchains/aarch64-linux-gnu.cmake
# The two build folders compile the same framework code with the same flags:
# with paths relative to the source tree, ccache serves the second from the first.
export CCACHE_BASEDIR=$PWD

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

build_package() {
    local dir=build/arm64-release
    cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DLUMIRO_BUILD_TESTS=OFF -DLUMIRO_BUILD_TOOLS=ON >/dev/null
    cmake --build "$dir" -j"$jobs"

    umask 022
    rm -f "$dir"/lumiro-looper-station_*.deb
    (cd "$dir" && cpack -G DEB >/dev/null)
    local package
    package=$(ls "$dir"/lumiro-looper-station_*_arm64.deb) || fail "no arm64 package in $dir"

    dpkg-deb -f "$package" Architecture | grep -qx arm64 || fail "$package is not for arm64"
    # Every program and library in it is AArch64 code, and the VST3 sits in
    # the bundle's aarch64-linux folder.
    local contents
    contents=$(mktemp -d)
    dpkg-deb -x "$package" "$contents"
    local elves=0
    while IFS= read -r -d '' f; do
        if [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; then
            file -b "$f" | grep -q "ARM aarch64" || fail "not AArch64: ${f#"$contents"}: $(file -b "$f")"
            elves=$((elves + 1))
        fi
    done < <(find "$contents" -type f -print0)
    [ -f "$contents/usr/lib/vst3/Lumiro Looper Station.vst3/Contents/aarch64-linux/Lumiro Looper Station.so" ] ||
        fail "the VST3 library is not in the bundle's aarch64-linux folder"
    [ ! -e "$contents/usr/lib/vst3/Lumiro Looper Station.vst3/Contents/x86_64-linux" ] ||
        fail "the arm64 package has an x86_64-linux folder"
    rm -rf "$contents"
    echo "$elves AArch64 ELF files in the package"

    # The same lintian run as scripts/package.sh's for amd64.
    lintian --fail-on error,warning,info --display-info --tag-display-limit 0 "$package"
    echo "$PWD/$package"
}

# The tests' folder: Release like the package, with the tests; it builds only
# what is asked of it.
configure_tests() {
    cmake -S . -B build/arm64-tests -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DLUMIRO_BUILD_TESTS=ON -DLUMIRO_BUILD_TOOLS=ON >/dev/null
}

build_tests() {
    local dir=build/arm64-tests
    configure_tests
    cmake --build "$dir" -j"$jobs" --target lumiro_engine_tests lumiro_tests lumiro-render
    local emulator status=0
    emulator=$(command -v qemu-aarch64-static || command -v qemu-aarch64)
    "$emulator" "$dir/tests/lumiro_engine_tests" --gtest_brief=1 2>&1 | tee "$dir/engine-tests.log" ||
        status=1
    # The processor's golden renders and saved state, the saturators' tanh
    # against the x86-64 library, non-finite input and the stages in the
    # processor; the rest of lumiro_tests is about threads, windows and
    # hosts, which the emulator says nothing about that the amd64 run does not.
    "$emulator" "$dir/tests/lumiro_tests" --gtest_brief=1 \
        --gtest_filter='Golden.*:TanhAcrossMachines.*:NonFiniteInput.*:SavedState*:*InHost*:*Processor.*' \
        2>&1 | tee "$dir/processor-tests.log" || status=1
    if grep -q "JUCE Assertion failure" "$dir/engine-tests.log" "$dir/processor-tests.log"; then
        fail "a framework assertion fired"
    fi
    [ "$status" -eq 0 ] || fail "tests failed under emulation (see $dir/*-tests.log)"
}

# The arm64 lumiro-render of the tests' folder (the package's, unstripped:
# same sources, same flags) against an amd64 one: $LUMIRO_AMD64_RENDER if
# given (a Release build's, such as build/test-release's), else one built
# alone in build/amd64-render.
compare_renders() {
    local amd64=${LUMIRO_AMD64_RENDER:-}
    if [ -z "$amd64" ]; then
        cmake -S . -B build/amd64-render -DCMAKE_BUILD_TYPE=Release -DLUMIRO_BUILD_TESTS=OFF \
            -DLUMIRO_BUILD_TOOLS=ON -DLUMIRO_FORMATS=VST3 >/dev/null
        cmake --build build/amd64-render -j"$jobs" --target lumiro-render
        amd64=build/amd64-render/tools/lumiro-render/lumiro-render
    fi
    configure_tests
    cmake --build build/arm64-tests -j"$jobs" --target lumiro-render
    tests/arm64/compare-renders.sh "$amd64" build/arm64-tests/tools/lumiro-render/lumiro-render \
        build/arm64-compare
}

case "$what" in
package) build_package ;;
tests) build_tests ;;
compare) compare_renders ;;
all)
    build_package
    build_tests
    compare_renders
    ;;
esac
