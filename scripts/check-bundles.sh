#!/usr/bin/env bash
# Runs the checkers plug-in developers run on every build against the bundles
# in a build folder: Steinberg's VST3 validator in its extensive mode, and
# pluginval at strictness 10 in its default order and again in a randomised
# order over several sample rates and odd block sizes (with a fixed seed, so a
# failure repeats), on every VST3 bundle the build made (the station and its
# MIDI edition). The LV2 bundles are left to tests/lv2/ (see below).
#
# Usage: scripts/check-bundles.sh BUILD_DIR
#
# The checkers are built from their sources (they cannot be downloaded here)
# by build.sh in LUMIRO_CHECKERS_SRC, by default ../shared/validators beside
# the repository or beside the repository it was cloned from; the programs are
# cached in LUMIRO_CHECKERS_CACHE (default ~/.cache/plugin-checkers).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: scripts/check-bundles.sh BUILD_DIR}

# The one failure the validator reports that stays: the program list holds a
# single unnamed program, as the plug-in's contract says.
allowed_validator_failure="Scan Programs"
allowed_validator_error="Program 000: has no name"

seed=0x6213f14
rates=22050,44100,48000,96000,192000
blocks=1,17,64,256,1023,4096

find_checker_sources() {
    local candidates=()
    [ -n "${LUMIRO_CHECKERS_SRC:-}" ] && candidates+=("$LUMIRO_CHECKERS_SRC")
    candidates+=("$PWD/../shared/validators")
    local origin
    origin=$(git config --get remote.origin.url 2>/dev/null || true)
    [ -d "$origin" ] && candidates+=("$origin/../shared/validators")
    for dir in "${candidates[@]}"; do
        if [ -x "$dir/build.sh" ]; then
            (cd "$dir" && pwd)
            return
        fi
    done
    {
        echo "check-bundles: the checkers' sources were not found; looked in:"
        printf '  %s\n' "${candidates[@]}"
        echo "Set LUMIRO_CHECKERS_SRC to the folder holding build.sh, vst3sdk.tar.xz and pluginval.tar.xz."
    } >&2
    exit 2
}

bundles() { # bundles FORMAT: every bundle of that format in the build, one a line
    find "$build" -maxdepth 4 -type d -path "*_artefacts/*/$1/*.${1,,}" -prune 2>/dev/null | sort
}

# Runs one checker with its output in a log; shows the log's end on failure.
run_logged() {
    local name=$1 log=$2
    shift 2
    local start=$SECONDS status=0
    "$@" >"$log" 2>&1 || status=$?
    echo "check-bundles: $name: exit $status after $((SECONDS - start)) s (log: $log)"
    return $status
}

check_validator() {
    local label=$1 bundle=$2 status=0
    local log=$logs/validator-$label.log
    run_logged "validator -e" "$log" "$validator" -e "$bundle" || status=$?
    # Every failed test, by the name in the bracket line that opened it.
    local failed
    failed=$(awk '/^\[XXXXXXX Failed\]$/ { print name; next }
                  /^\[.*\]$/ && !/^\[Succeeded\]$/ { name = substr($0, 2, length($0) - 2) }' "$log")
    if ! grep -q '^Result: [0-9]* tests passed, [0-9]* tests failed' "$log"; then
        echo "check-bundles: the validator did not finish" >&2
        tail -n 40 "$log" >&2
        return 1
    fi
    local unexpected
    unexpected=$(printf '%s\n' "$failed" | grep -v -x -F "$allowed_validator_failure" | grep . || true)
    if [ -n "$unexpected" ] || { [ "$status" -ne 0 ] && ! grep -q "$allowed_validator_error" "$log"; }; then
        echo "check-bundles: validator failures beyond \"$allowed_validator_failure\":" >&2
        printf '%s\n' "${unexpected:-(exit $status)}" >&2
        grep -n -B3 -A3 'Failed\]$\|^ERROR' "$log" >&2 || true
        return 1
    fi
    grep '^Result:' "$log"
}

check_pluginval() {
    local label=$1 bundle=$2
    shift 2
    local log=$logs/pluginval-$label.log
    if ! run_logged "pluginval $label" "$log" \
        xvfb-run -a -s "-screen 0 1280x1024x24" "$pluginval" --strictness-level 10 \
        --timeout-ms 600000 "$@" --validate "$bundle"; then
        grep -n -B2 -A6 '!!! Test\|FAILED\|\*\*\* FAILED' "$log" >&2 || tail -n 60 "$log" >&2
        return 1
    fi
}

src=$(find_checker_sources)
mapfile -t programs < <("$src/build.sh" "${LUMIRO_CHECKERS_CACHE:-$HOME/.cache/plugin-checkers}" | tail -n 2)
validator=${programs[0]}
pluginval=${programs[1]}

logs=$build/checker-logs
rm -rf "$logs"
mkdir -p "$logs"

mapfile -t vst3s < <(bundles VST3)
if [ ${#vst3s[@]} -eq 0 ]; then
    echo "check-bundles: no VST3 bundle under $build" >&2
    exit 1
fi

failures=0
for vst3 in "${vst3s[@]}"; do
    label=$(basename "$vst3" .vst3 | tr ' ' '-')
    echo "check-bundles: $vst3"
    check_validator "$label" "$vst3" || failures=$((failures + 1))
    check_pluginval "$label-default" "$vst3" || failures=$((failures + 1))
    check_pluginval "$label-randomised" "$vst3" --randomise --random-seed "$seed" \
        --sample-rates "$rates" --block-sizes "$blocks" || failures=$((failures + 1))
done

# The LV2 bundles cannot go through this pluginval: JUCE 7's LV2 host finds a
# plug-in only by its URI (among ~/.lv2, /usr/lib/lv2 and /usr/local/lib/lv2),
# and pluginval's --validate turns any argument containing a "." into a path
# under the working folder, so an http(s) URI never reaches it ("No types
# found"). tests/lv2/ checks the LV2 bundles through lilv and Debian's LV2
# tools instead, against the VST3.
while read -r lv2; do
    [ -n "$lv2" ] && echo "check-bundles: $lv2 is checked by tests/lv2/, not by pluginval (see above)"
done < <(bundles LV2)

if [ "$failures" -ne 0 ]; then
    echo "check-bundles: $failures checker run(s) failed" >&2
    exit 1
fi
echo "check-bundles: every checker passed"
