#!/bin/sh
# The station's LV2 in a real host at a live buffer size: Ardour 7 (Debian's
# ardour, headless through ardour7-lua) on a JACK server of its own with the
# dummy backend at BLOCK frames per cycle (default 64). The session runs at
# 100 bpm; the plug-in's delay is synced to 1/4 with its other stages off, so
# every click a JACK client plays into the track must come back exactly 600 ms
# later (see echo.py). Ardour sends the tempo only when the position changes.
#
# usage: tempo-in-ardour.sh LV2_BUNDLE LUMIRO_RENDER [BLOCK]
#   needs: ardour, jackd2, python3-jack-client, python3-numpy
set -eu
bundle=$(cd "$1" && pwd)
render=$2
block=${3:-64}
here=$(cd "$(dirname "$0")" && pwd)
uri=https://quillfern.org/plugins/lumiro-looper-station

frames=$block
. "$here/jack-server.sh"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The plug-in's settings, as its own state: delay synced to 1/4, half wet,
# no feedback; every other stage is off by default.
"$render" -o "$work/settings.wav" --seconds 0.1 --set dlSync=on --set dlDiv=1/4 \
    --set dlFb=0 --set dlMix=0.5 --state-out "$work/state.bin" >/dev/null

mkdir "$work/lv2"
ln -s "$bundle" "$work/lv2/"
export LV2_PATH="$work/lv2" LUMIRO_ARDOUR_DIR="$work" LUMIRO_ARDOUR_URI="$uri"
LUMIRO_ARDOUR_STEP=create ardour7-lua "$here/tempo-session.lua" >"$work/create.log" 2>&1 ||
    { cat "$work/create.log" >&2; fail "Ardour could not make the session"; }

# The saved session holds the plug-in's state as JUCE's text form of its
# bytes; the settings go in its place.
state=$(find "$work/session/plugins" -name state.ttl | head -n 1)
[ -n "$state" ] || fail "the session saved no plug-in state"
/usr/bin/python3 - "$state" "$work/state.bin" <<'PY'
import re, sys
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
raw = open(sys.argv[2], "rb").read()
chars = []
for i in range((len(raw) * 8 + 5) // 6):
    v = 0
    for k in range(6):
        bit = i * 6 + k
        if bit < len(raw) * 8 and raw[bit // 8] & (1 << (bit % 8)):
            v |= 1 << k
    chars.append(table[v])
text = open(sys.argv[1]).read()
text, count = re.subn(r'StateString> "\d+\.[^"]*"', f'StateString> "{len(raw)}.{"".join(chars)}"', text)
assert count == 1, "no state string in the saved session"
open(sys.argv[1], "w").write(text)
PY

LUMIRO_ARDOUR_STEP=play ardour7-lua "$here/tempo-session.lua" >"$work/ardour.log" 2>&1 &
ardour=$!
for _ in $(seq 120); do
    [ -f "$work/READY" ] && break
    sleep 0.5
done
[ -f "$work/READY" ] || { cat "$work/ardour.log" >&2; fail "Ardour did not open the session"; }

status=0
/usr/bin/python3 "$here/echo.py" "$work" || status=$?
touch "$work/DONE"
wait "$ardour" || true
ardour=
grep "tempo at the start" "$work/ardour.log" || true
[ "$status" -eq 0 ] && echo "Ardour at $block frames per cycle: every echo 600 ms after its click, at 100 bpm"
exit "$status"
