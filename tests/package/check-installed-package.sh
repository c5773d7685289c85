#!/usr/bin/env bash
# Installs the Debian package as a user would (apt-get install ./file.deb, as
# root), checks the installed plug-ins and programs where they landed, then
# removes the package and checks that nothing it installed is left behind.
#
# usage: check-installed-package.sh PACKAGE.deb BUILD_DIR
#   BUILD_DIR is a Release build with the tests (scripts/test.sh's
#   build/test-release): its host test program loads the installed bundles.
set -euo pipefail
deb=$(realpath "$1")
build=$2
name=lumiro-looper-station
vst3="/usr/lib/vst3/Lumiro Looper Station.vst3"
lv2="/usr/lib/lv2/Lumiro Looper Station.lv2"
uri=https://quillfern.org/plugins/lumiro-looper-station
midi_vst3="/usr/lib/vst3/Lumiro Looper Station MIDI.vst3"
midi_lv2="/usr/lib/lv2/Lumiro Looper Station MIDI.lv2"
midi_uri=https://quillfern.org/plugins/lumiro-looper-station-midi
here=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

export DEBIAN_FRONTEND=noninteractive
if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed"; then
    apt-get purge -y -qq "$name" >/dev/null
fi
apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
dpkg-query -W -f='${Status} ${Version}\n' "$name"
depends=$(dpkg-query -W -f='${Depends}' "$name")
echo "Depends: $depends"
dpkg -L "$name" >"$build/installed-files.txt"

# The X libraries the windows open by name are in Depends, by their packages.
# The bundle's library folder is named after the machine (x86_64-linux, aarch64-linux).
plugin="$vst3/Contents/$(uname -m)-linux/Lumiro Looper Station.so"
strings -a "$plugin" >"$build/plugin-strings.txt"
for so in libX11.so.6 libXext.so.6 libXcursor.so.1 libXinerama.so.1 libXrandr.so.2; do
    grep -qx "$so" "$build/plugin-strings.txt" || fail "the plug-in no longer opens $so"
    package=$(dpkg -S "$so" | awk -F': ' -v so="/$so" 'substr($2, length($2) - length(so) + 1) == so { print $1; exit }' | cut -d: -f1)
    echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx "$package" ||
        fail "$so is opened at run time but its package $package is not in Depends"
done

# Every program has its manual page.
for program in $(grep '^/usr/bin/' "$build/installed-files.txt"); do
    grep -qx "/usr/share/man/man1/$(basename "$program").1.gz" "$build/installed-files.txt" ||
        fail "$program has no manual page"
done

/usr/bin/lumiro-render --help >/dev/null || fail "lumiro-render --help"
if grep -qx /usr/bin/lumiro-station "$build/installed-files.txt"; then
    /usr/bin/lumiro-station --help >/dev/null || fail "lumiro-station --help"
    grep -qx /usr/share/applications/lumiro-station.desktop "$build/installed-files.txt" ||
        fail "lumiro-station has no menu entry"
fi

# The plug-ins where hosts look for them, through the same tests as the built ones.
host_test=$(find "$build/tests/host" -type f -name lumiro_host_test -perm -u+x | head -n 1)
[ -n "$host_test" ] || fail "no host test program in $build"
LUMIRO_VST3_BUNDLE="$vst3" LUMIRO_LV2_BUNDLE="$lv2" \
    LUMIRO_MIDI_VST3_BUNDLE="$midi_vst3" LUMIRO_MIDI_LV2_BUNDLE="$midi_lv2" \
    "$host_test" --gtest_brief=1 2>&1 | tee "$build/installed-host-test.log"
if grep -q "JUCE Assertion failure" "$build/installed-host-test.log"; then
    fail "a framework assertion fired"
fi
sh "$here/../lv2/check-with-lv2-tools.sh" "$lv2" "$uri" "$here/../lv2/parameters.tsv"
sh "$here/../lv2/check-with-lv2-tools.sh" "$midi_lv2" "$midi_uri" "$here/../lv2/parameters.tsv" \
    "Lumiro Looper Station MIDI"

# Gone without a trace: what is left of the installed paths may only be a
# folder that another package owns too.
apt-get purge -y -qq "$name" >/dev/null
left=0
while IFS= read -r path; do
    [ -e "$path" ] || continue
    if [ -d "$path" ] && dpkg -S "$path" >/dev/null 2>&1; then
        continue
    fi
    echo "left behind: $path" >&2
    left=1
done <"$build/installed-files.txt"
[ "$left" -eq 0 ] || fail "the package left files behind"
echo "Package installed, checked and removed cleanly: $(basename "$deb")"
