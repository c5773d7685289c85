# Sourced by the Ardour checks: a work folder and a JACK server of their own
# on the dummy backend, both gone when the script exits (with Ardour, if the
# caller has put its process id in $ardour).
#
# usage: frames=FRAMES_PER_CYCLE; . jack-server.sh
work=$(mktemp -d)
export JACK_DEFAULT_SERVER="lumiro-ardour-$$"
cleanup() {
    [ -n "${ardour:-}" ] && kill "$ardour" 2>/dev/null || true
    [ -n "${jackd:-}" ] && kill "$jackd" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p "$frames" >"$work/jackd.log" 2>&1 &
jackd=$!
sleep 2
