#!/usr/bin/env bash
# Builds the Debian package lumiro-looper-station_<version>_amd64.deb in
# build/release (the Release build scripts/run.sh makes), with CPack, and checks
# it with lintian: any tag not explained in packaging/lintian-overrides fails.
# Prints the package's path on the last line.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
dir=build/release
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DLUMIRO_BUILD_TESTS=OFF -DLUMIRO_BUILD_TOOLS=ON >/dev/null
cmake --build "$dir" -j"$jobs"

# Files written by the install step get the permissions Debian expects.
umask 022
rm -f "$dir"/lumiro-looper-station_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
package=$(ls "$dir"/lumiro-looper-station_*.deb)

# Every tag lintian shows, informational ones included, fails the build
# unless packaging/lintian-overrides explains it (it runs as root in CI, and
# says that it should not; that line is not a tag).
lintian --fail-on error,warning,info --display-info --tag-display-limit 0 "$package"

echo "$PWD/$package"
