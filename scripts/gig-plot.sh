#!/bin/sh
# Records a short set with the station on a JACK server of its own (the dummy
# backend, a sine pair as the singer), replays the session with lumiro-render
# and draws it: the manual's picture of a replayed gig.
#
#   scripts/gig-plot.sh BUILD_DIR [OUT.png]
set -eu
build=${1:?usage: scripts/gig-plot.sh BUILD_DIR [OUT.png]}
out=${2:-docs/images/gig-replay.png}
station=$build/LumiroLooperStation_artefacts/Release/Standalone/lumiro-station
render=$build/tools/lumiro-render/lumiro-render
work=$(mktemp -d)
export JACK_DEFAULT_SERVER="lumiro-gig-plot-$$" JACK_NO_AUDIO_RESERVATION=1

cleanup() {
    kill "$source_pid" "$server_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
jackd -r -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
server_pid=$!
source_pid=
trap cleanup EXIT
jack_wait -w -t 10 >/dev/null
jack_simple_client >/dev/null 2>&1 &
source_pid=$!

# The pedals: REC, STOP and UNDO on CC 80-82, the effect switches on CC 84-89.
press() { printf '%s b0 %s 7f\n%s b0 %s 00\n' "$1" "$2" "$1.02" "$2"; }
{
    press 1.0 50   # REC: the take
    press 3.0 50   # REC: it plays, two seconds long
    press 4.0 56   # the sub-octave on
    press 5.0 50   # REC: an overdub
    press 7.0 50   # REC: it plays
    press 8.0 54   # autotune on
    press 9.0 50   # REC: a second overdub
    press 11.0 50  # REC: it plays
    press 12.0 52  # UNDO: the second overdub goes
    press 13.0 54  # autotune off
    press 14.0 51  # STOP
} >"$work/set.txt"

"$station" --headless --settings "$work/settings.xml" --device-type JACK --input-on \
    --record-gig "$work/gigs" --midi-script "$work/set.txt" --quit-after 15 &
station_pid=$!
for _ in $(seq 50); do
    jack_connect jack_simple_client:output1 lumiro-station:in_1 2>/dev/null && break
    sleep 0.1
done
jack_connect jack_simple_client:output2 lumiro-station:in_2
wait "$station_pid"

"$render" --replay "$work"/gigs/gig-* -o "$work/replay.wav" --plot "$out"
