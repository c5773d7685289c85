#!/usr/bin/env bash
# Sets up a fresh machine, builds everything once and runs the whole test
# suite through CTest. The build is Release, what hosts load, with the
# framework's assertions and leak checks kept live (LUMIRO_CHECKED): a
# failed assertion fails the test it fires in, as it would in Debug.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
dir=build/test-release
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DLUMIRO_BUILD_TESTS=ON -DLUMIRO_CHECKED=ON
cmake --build "$dir" -j"$jobs"
ctest --test-dir "$dir" --output-on-failure -j"$jobs"
