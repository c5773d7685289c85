#!/bin/sh
# Checks an LV2 bundle with Debian's LV2 tools (lilv-utils), as a user would:
# lv2ls finds the plug-in on the LV2 path, lv2info describes it with its name,
# maker, stereo ports and no nameless preset, and its description lists the
# parameters of parameters.tsv, no more, no fewer; the library exports only
# the LV2 entry points.
#
# usage: check-with-lv2-tools.sh BUNDLE URI PARAMETERS.tsv [NAME]
set -eu
bundle=$1
uri=$2
expected=$3
name=${4:-Lumiro Looper Station}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

[ -d "$bundle" ] || fail "no bundle at $bundle"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Only this bundle on the LV2 path, whatever else is installed.
mkdir "$work/path"
ln -s "$(cd "$bundle" && pwd)" "$work/path/$(basename "$bundle")"
export LV2_PATH="$work/path"

lv2ls >"$work/ls"
grep -qxF "$uri" "$work/ls" || fail "lv2ls does not list $uri: $(cat "$work/ls")"

lv2info "$uri" >"$work/info" 2>"$work/info.err" || fail "lv2info: $(cat "$work/info.err")"
grep -qE "^[[:space:]]*Name:[[:space:]]+$name\$" "$work/info" || fail "name"
grep -qE '^[[:space:]]*Author:[[:space:]]+Quillfern$' "$work/info" || fail "author"
for symbol in audio_in_1 audio_in_2 audio_out_1 audio_out_2; do
    grep -qE "^[[:space:]]*Symbol:[[:space:]]+$symbol\$" "$work/info" || fail "no port $symbol"
done
# lv2info prints one line per preset after "Presets:"; a preset without a
# label would show as an empty one.
awk '/^\tPresets:/ { on = 1; next } on && /^\t[^\t]/ { on = 0 } on && /^\t\t[[:space:]]*$/ { bad = 1 }
     END { exit bad }' "$work/info" || fail "a preset without a name"
if [ -s "$work/info.err" ]; then
    fail "lv2info complained: $(cat "$work/info.err")"
fi

# The parameters a host may set, from the plug-in's description.
lv2info -p "$work/plugin.ttl" "$uri" >/dev/null
awk -v prefix="<$uri:" '
    /patch#writable>/ { on = 1 }
    on { for (i = 1; i <= NF; ++i) if (index($i, prefix) == 1) print substr($i, length(prefix) + 1, length($i) - length(prefix) - 1) }
    on && /[;.][[:space:]]*$/ { on = 0 }' "$work/plugin.ttl" | sort >"$work/ids"
grep -v '^#' "$expected" | cut -f1 | sort >"$work/expected-ids"
diff -u "$work/expected-ids" "$work/ids" >&2 || fail "the writable parameters differ from $expected"
[ "$(wc -l <"$work/ids")" -eq 42 ] || fail "$(wc -l <"$work/ids") parameters, not 42"

binary=$(find "$bundle" -maxdepth 1 -name '*.so')
nm -D --defined-only "$binary" | awk '{ print $NF }' | sort >"$work/exports"
printf 'lv2_descriptor\nlv2ui_descriptor\n' >"$work/expected-exports"
diff -u "$work/expected-exports" "$work/exports" >&2 || fail "exports other than the LV2 entry points"

echo "LV2 tools: $uri with 42 parameters in $bundle"
