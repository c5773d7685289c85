#!/usr/bin/env bash
# Takes the manual's pictures of lumiro-station under a virtual display with
# no window manager, on a JACK server of its own (dummy backend): the window
# with a loop playing and the gig recording (docs/lumiro-station.png), the
# audio settings dialog (docs/images/audio-settings.png) and the question after
# a station was killed while recording (docs/images/unfinished-gig.png). Needs
# a built build/test-release, and
# xvfb, xdotool, x11-apps (xwd) and jackd2.
#
# usage: scripts/station-screenshots.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
app=$root/build/test-release/LumiroLooperStation_artefacts/Release/Standalone/lumiro-station
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Two presses a bar apart at 120 bpm, then an overdub.
cat >"$work/pedals.txt" <<'PEDALS'
0.5 b0 50 7f
0.6 b0 50 00
2.5 b0 50 7f
2.6 b0 50 00
3.0 b0 50 7f
3.1 b0 50 00
PEDALS

cat >"$work/shots.sh" <<SHOTS
set -e
export JACK_DEFAULT_SERVER=lumiro-shots-\$\$ JACK_NO_AUDIO_RESERVATION=1
jackd -r -n \$JACK_DEFAULT_SERVER -d dummy -r 48000 -p 256 >/dev/null 2>&1 & server=\$!
jack_wait -w -t 10 >/dev/null
jack_simple_client >/dev/null 2>&1 & source=\$!
"$app" --settings "$work/settings.xml" --device-type JACK --input-on \\
    --midi-script "$work/pedals.txt" --quit-after 4.5 --record-gig "$work/gigs" \\
    --screenshot "$root/docs/lumiro-station.png" >/dev/null 2>&1 &
sleep 1.5
jack_connect jack_simple_client:output1 lumiro-station:in_1 || true
jack_connect jack_simple_client:output2 lumiro-station:in_2 || true
wait \$!

"$app" --settings "$work/settings.xml" --device-type JACK --timeout 20 >/dev/null 2>&1 & station=\$!
window=\$(xdotool search --sync --onlyvisible --name "Lumiro Station" | head -1)
eval \$(xdotool getwindowgeometry --shell "\$window")
xdotool mousemove \$((X + 23)) \$((Y + 12)) click 1; sleep 0.5
xdotool mousemove \$((X + 60)) \$((Y + 36)) click 1; sleep 1.5
dialog=\$(xdotool search --sync --onlyvisible --name "Audio settings" | head -1)
xwd -silent -id "\$dialog" >"$work/dialog.xwd"
kill \$station; wait \$station || true

# As if the station had been killed while recording: the mark names the session.
ls -d "$work"/gigs/gig-* | head -1 >"$work/recording-in-progress"
"$app" --settings "$work/settings.xml" --device-type JACK --timeout 20 >/dev/null 2>&1 & station=\$!
question=\$(xdotool search --sync --onlyvisible --name "not closed" | head -1)
sleep 0.5
xwd -silent -id "\$question" >"$work/question.xwd"
kill \$station \$source; kill \$server; wait || true
SHOTS
xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/shots.sh"
python3 "$root/scripts/xwd-to-png.py" "$work/dialog.xwd" "$root/docs/images/audio-settings.png"
python3 "$root/scripts/xwd-to-png.py" "$work/question.xwd" "$root/docs/images/unfinished-gig.png"
echo "docs/lumiro-station.png, docs/images/audio-settings.png and unfinished-gig.png written"
