#!/usr/bin/env bash
# Renders the same set of sessions with the amd64 lumiro-render and with the
# arm64 one under user-mode emulation, and compares every output byte for
# byte: the sound (32-bit float WAV, which keeps every bit, and one 24-bit
# FLAC), and the saved state. The set covers every stage and its modes, the
# looper pressed by --at (record, overdub, stop, undo, clear, bar sync),
# automation of every kind of parameter, odd hosts (blocks of random length,
# no tempo, no play head), other sample rates, and sound files read as WAV
# and FLAC, mono and stereo.
#
# usage: compare-renders.sh [AMD64_RENDER [ARM64_RENDER [WORK_DIR]]]
#   defaults: build/amd64-render/.../lumiro-render, build/arm64-release/.../
#   lumiro-render and build/arm64-compare. The emulator is qemu-aarch64-static
#   (or $LUMIRO_ARM64_RUNNER; set it empty on an arm64 machine).
# Exits non-zero if any output differs or any render fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
amd64=$(realpath "${1:-$root/build/amd64-render/tools/lumiro-render/lumiro-render}")
arm64=$(realpath "${2:-$root/build/arm64-release/tools/lumiro-render/lumiro-render}")
work=${3:-$root/build/arm64-compare}
runner=${LUMIRO_ARM64_RUNNER-$(command -v qemu-aarch64-static || command -v qemu-aarch64 || true)}

file -b "$amd64" | grep -q "x86-64" || { echo "not an x86-64 program: $amd64" >&2; exit 2; }
file -b "$arm64" | grep -q "ARM aarch64" || { echo "not an AArch64 program: $arm64" >&2; exit 2; }

rm -rf "$work"
mkdir -p "$work/amd64" "$work/arm64" "$work/inputs"
cd "$work"

# Inputs shared by both: the demo phrase rendered dry by the amd64 tool as a
# stereo float WAV and as a 24-bit stereo FLAC, and a mono 16-bit WAV made
# here from integers alone (a sweep with a little noise).
"$amd64" -o inputs/stereo.wav --float --seconds 6 --set dlOn=off >/dev/null
"$amd64" -o inputs/stereo.flac --seconds 6 --set dlOn=off >/dev/null
python3 - inputs/mono.wav <<'EOF'
import struct, sys, wave
rate, n = 44100, 44100 * 5
phase, step, noise, frames = 0, 3 << 20, 1, bytearray()
for i in range(n):
    phase = (phase + step + (i * 2003)) & 0xFFFFFFFF   # rising pitch
    tri = phase >> 16 if phase < 1 << 31 else 0xFFFF - (phase >> 16)
    noise = (noise * 1103515245 + 12345) & 0x7FFFFFFF
    v = ((tri - 0x8000) >> 2) + ((noise >> 20) - 1024)
    env = min(i % 22050, 2000) * (22050 - i % 22050) // 22050
    frames += struct.pack("<h", max(-32768, min(32767, v * env // 2000)))
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate); w.writeframes(bytes(frames))
EOF

everything=(--set atOn=on --set octOn=on --set fzOn=on --set vcOn=on --set scOn=on --set dlOn=on)
renders=()
add() { renders+=("$*"); }

# Every stage at once, with its parameters moved by automation while the
# looper records, overdubs, undoes and clears.
add "every-stage-automated --seconds 8 --tail 3 ${everything[*]} --set dlMode=Tape --set dlFb=0.85
    --at 0.5 rec --at 2.5 rec --at 3 rec --at 4.2 rec --at 5 undo --at 6 rec --at 7 rec --at 9 clear
    --at 1 atKey=A --at 1.3 atScale=Chromatic --at 1.6 atSpeed=0 --at 2 fzPreset=Overdrive
    --at 2.2 fzDrive=1 --at 2.7 vcCarrier=Square --at 3.1 dlMode=Reverse --at 3.4 scMode=Live
    --at 3.6 scJog=-0.8 --at 3.9 octRange=High --at 4.4 dlMode=Analog --at 4.8 dlSync=on
    --at 5.2 dlDiv=1/8T --at 5.5 octGate=-80 --at 6.3 scPattern=Scribble --at 7.5 atOn=off
    --at 8 vcOn=off --at 8.5 fzMix=0.2 --at 9.5 scOn=off"
# Each stage alone, through its modes.
add "autotune --seconds 6 --set dlOn=off --set atOn=on --set atSpeed=1 --set atKey=F#
    --at 1.5 atScale=Minor --at 3 atScale=Chromatic --at 4 atSpeed=0 --at 5 atMix=0.5"
for mode in Digital Analog Tape Reverse; do
    add "delay-$mode --seconds 4 --tail 4 --set dlMode=$mode --set dlFb=0.9 --set dlMix=0.7
        --set dlTime=123 --at 2 dlTime=1900 --at 5 dlFb=0"
done
add "delay-synced --seconds 6 --bpm 93 --sig 6/8 --set dlSync=on --set dlDiv=1/8. --set dlMode=Tape
    --at 2 dlDiv=1/4. --at 4 dlDiv=1/16"
add "octaver --seconds 6 --set dlOn=off --set octOn=on --set octSens=1 --set octGate=-80
    --at 2 octRange=Low --at 4 octRange=High --at 5 octTone=1 --at 5.5 octDry=0"
add "filterz --seconds 8 --set dlOn=off --set fzOn=on --set fzDrive=0.8 --set fzMotion=1
    --at 1 fzPreset=Overdrive --at 2 fzPreset=Whale/Ethereal --at 3 fzPreset=Through-Wall
    --at 4 fzPreset=Underwater --at 5 fzPreset=Megaphone --at 6 fzPreset=Radio\\ DJ --at 7 fzColour=1"
add "vocoder --seconds 6 --set dlOn=off --set vcOn=on --set vcGlide=1 --set vcBreath=1
    --at 2 vcCarrier=Square --at 4 vcCarrier=Saw+Sub --at 5 vcBright=0"
add "scratcher --seconds 8 --set dlOn=off --set scOn=on --set scDepth=1 --at 0 rec --at 2 rec
    --at 2.5 scPattern=Manual --at 3 scJog=1 --at 3.5 scJog=-1 --at 4 scPattern=Chirp
    --at 4.5 scPattern=Transformer --at 5 scPattern=Flare --at 5.5 scMode=Play-through
    --at 6.5 scMode=Live --at 7 scFader=0.3 --at 7.5 scBars=1/2"
# The looper: bar-synced at an odd tempo and signature, and free.
add "looper-synced --seconds 6 --tail 8 --bpm 97 --sig 7/8 --set loopSync=on --set loopBars=2\\ Bars
    --at 0.3 rec --at 3.1 rec --at 4 rec --at 5.2 rec --at 7 stop --at 8 rec --at 9 undo --at 11 clear"
add "looper-free --seconds 8 --tail 6 --at 0.1 rec --at 1.37 rec --at 2 rec --at 3.3 rec
    --at 4 rec --at 5 rec --at 6 undo --at 7 stop --at 8 rec --at 10 clear --at 11 rec --at 13 rec"
# Odd hosts.
add "odd-host --seconds 6 --tail 2 --block 61 --vary-blocks --bpm none --sig none ${everything[*]}
    --set loopSync=on --at 1 rec --at 3 rec"
add "no-playhead --seconds 6 --tail 2 --no-playhead ${everything[*]} --set dlSync=on --at 1 rec --at 3 rec"
add "block-1 --seconds 2 --block 1 ${everything[*]} --at 0.2 rec --at 1.1 rec"
add "rate-44100 --seconds 5 --rate 44100 ${everything[*]} --at 0.5 rec --at 2.5 rec"
add "rate-96000 --seconds 4 --rate 96000 ${everything[*]} --at 0.5 rec --at 2.5 rec"
# Sound files in.
add "file-stereo-wav inputs/stereo.wav --tail 2 ${everything[*]} --at 1 rec --at 3 rec"
add "file-stereo-flac inputs/stereo.flac --tail 2 --set fzOn=on --set dlMode=Tape --at 1 rec --at 3 rec"
add "file-mono-wav inputs/mono.wav --tail 2 ${everything[*]} --at 1 rec --at 2 rec"

run() {
    local arch=$1 name=$2
    shift 2
    local tool=$amd64 prefix=()
    if [ "$arch" = arm64 ]; then
        tool=$arm64
        [ -z "$runner" ] || prefix=("$runner")
    fi
    "${prefix[@]}" "$tool" "$@" -o "$arch/$name.wav" --float --state-out "$arch/$name.state" \
        >"$arch/$name.log" 2>&1
}

passed=0
failed=0
compare() {
    local name=$1 file
    for file in "$name.wav" "$name.state" "${@:2}"; do
        if [ ! -s "amd64/$file" ] || [ ! -s "arm64/$file" ]; then
            echo "FAIL $file: missing" >&2
            failed=$((failed + 1))
        elif cmp -s "amd64/$file" "arm64/$file"; then
            echo "same $(sha256sum <"amd64/$file" | cut -c1-16)  $file"
            passed=$((passed + 1))
        else
            echo "FAIL $file differs: $(cmp "amd64/$file" "arm64/$file" | head -n 1)" >&2
            failed=$((failed + 1))
        fi
    done
}

for render in "${renders[@]}"; do
    # Words as the shell would split them, lines joined, "\ " keeping a space.
    eval "set -- ${render//$'\n'/ }"
    name=$1
    shift
    for arch in amd64 arm64; do
        if ! run "$arch" "$name" "$@"; then
            echo "FAIL $name: the $arch render failed:" >&2
            cat "$arch/$name.log" >&2
            failed=$((failed + 1))
        fi
    done
    compare "$name"
done

# A state saved by one render and restored by the next, and a 24-bit FLAC out.
for arch in amd64 arm64; do
    tool=$amd64 prefix=()
    if [ "$arch" = arm64 ]; then
        tool=$arm64
        [ -z "$runner" ] || prefix=("$runner")
    fi
    "${prefix[@]}" "$tool" --state-in "$arch/every-stage-automated.state" --seconds 4 --at 1 rec \
        -o "$arch/restored.flac" >"$arch/restored.log" 2>&1 ||
        { echo "FAIL restored: the $arch render failed" >&2; failed=$((failed + 1)); }
done
compare_one() {
    if cmp -s "amd64/$1" "arm64/$1"; then
        echo "same $(sha256sum <"amd64/$1" | cut -c1-16)  $1"
        passed=$((passed + 1))
    else
        echo "FAIL $1 differs" >&2
        failed=$((failed + 1))
    fi
}
compare_one restored.flac

echo "Outputs of $amd64 against $arm64 (run by ${runner:-the machine itself}), byte for byte:"
echo "renders: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
