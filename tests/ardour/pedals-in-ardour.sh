#!/bin/sh
# The MIDI edition in a real host: Ardour 7 (Debian's ardour, headless through
# ardour7-lua) on a JACK server of its own with the dummy backend. A JACK
# client plays a performer and a foot pedal into an audio track that carries
# the plug-in (LV2) and records the track (see pedal.py); then the session's
# saved plug-in state must show the DELAY switch where the pedal left it.
#
# usage: pedals-in-ardour.sh LV2_BUNDLE
#   needs: ardour, jackd2, python3-jack-client, python3-numpy
set -eu
bundle=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
uri=https://quillfern.org/plugins/lumiro-looper-station-midi

frames=256
. "$here/jack-server.sh"

mkdir "$work/lv2"
ln -s "$bundle" "$work/lv2/"
LV2_PATH="$work/lv2" LUMIRO_ARDOUR_DIR="$work" LUMIRO_ARDOUR_URI="$uri" \
    ardour7-lua "$here/session.lua" >"$work/ardour.log" 2>&1 &
ardour=$!
for _ in $(seq 120); do
    [ -f "$work/READY" ] && break
    sleep 0.5
done
[ -f "$work/READY" ] || { cat "$work/ardour.log" >&2; echo "FAIL: Ardour did not start the session" >&2; exit 1; }

status=0
/usr/bin/python3 "$here/pedal.py" "$work" || status=$?
touch "$work/DONE"
wait "$ardour" || true
ardour=

# The plug-in's state as Ardour saved it: JUCE's text encoding of the state.
state=$(find "$work/session/plugins" -name state.ttl | head -n 1)
/usr/bin/python3 - "$state" <<'PY' || status=1
import re, sys
text = open(sys.argv[1]).read()
size, data = re.search(r'StateString> "(\d+)\.([^"]*)"', text).groups()
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
raw = bytearray(int(size))
for i, c in enumerate(data):
    v = table.index(c)
    for k in range(6):
        bit = i * 6 + k
        if bit < len(raw) * 8 and v & (1 << k):
            raw[bit // 8] |= 1 << (bit % 8)
state = raw.decode("latin-1")
delay = re.search(r'id="dlOn" value="([^"]*)"', state).group(1)
print(f"saved with the session: dlOn = {delay}, pedal bindings {'kept' if 'FOOT_CONTROL' in state else 'missing'}")
sys.exit(0 if float(delay) == 1.0 and "FOOT_CONTROL" in state else 1)
PY
[ "$status" -eq 0 ] && echo "Ardour: pedals pressed the looper on their frames and the switches followed"
exit "$status"
