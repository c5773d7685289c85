#!/usr/bin/env bash
# Counts the AArch64 instructions the station executes per stereo sample, by
# running the arm64 lumiro-render under qemu's user-mode emulator with its
# translation and execution logs (-d in_asm,exec,nochain): every translated
# block of code is logged once with its instructions, every execution of a
# block once, so the sum over executions is the exact count of instructions
# run. What a render does besides the audio (start-up, preparing the
# processor) cancels out: each configuration is rendered from two sound files
# of different lengths, and the count is the difference divided by the extra
# samples. Reading and writing the float WAV files stays in; the first row,
# with every stage off, shows that and the processor's own round trip.
#
# usage: scripts/arm64-instructions.sh [ARM64_LUMIRO_RENDER]
#   default build/arm64-release/tools/lumiro-render/lumiro-render (made by
#   scripts/cross-arm64.sh). Block 64 at 48 kHz, the budget's case. The input
#   is the demo phrase, sung; the stage rows count 0.6 s against 0.1 s of it,
#   the looper rows record a 1 s take first and count 1.6 s against 1.1 s.
# Slow: the emulator writes a log line for every block of code it runs (about
# 20 minutes for the whole table on a 2-core machine).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
render=$(realpath "${1:-$root/build/arm64-release/tools/lumiro-render/lumiro-render}")
emulator=$(command -v qemu-aarch64-static || command -v qemu-aarch64)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The inputs: the demo phrase, dry, as float WAV files of each length.
for seconds in 0.1 0.6 1.1 1.6; do
    "$emulator" "$render" -o "$work/in-$seconds.wav" --float --seconds "$seconds" --set dlOn=off \
        >/dev/null 2>&1
done

# Instructions run by one render, from the emulator's log on a pipe.
count() {
    "$emulator" -d in_asm,exec,nochain -D /dev/fd/3 "$render" -o "$work/out.wav" --float \
        --block 64 "$@" 3>&1 >/dev/null 2>&1 |
        awk '
            /^IN:/ { inBlock = 1; n = 0; next }
            inBlock && /^0x/ { if (n == 0) { pc = $1; sub(/^0x0*/, "", pc); sub(/:$/, "", pc) } n++; next }
            inBlock { if (n) size[pc] = n; inBlock = 0 }
            /^Trace/ {
                split($4, field, "/"); pc = field[2]; sub(/^0*/, "", pc)
                if (!(pc in size)) unknown++
                total += size[pc]
            }
            END { if (unknown) print "unknown blocks: " unknown > "/dev/stderr"; printf "%.0f\n", total }'
}

perSample() {
    local name=$1 short=$2 long=$3
    shift 3
    local a b
    a=$(count "$work/in-$short.wav" "$@")
    b=$(count "$work/in-$long.wav" "$@")
    awk -v a="$a" -v b="$b" -v samples="$(awk -v l="$long" -v s="$short" 'BEGIN { print (l - s) * 48000 }')" \
        -v name="$name" 'BEGIN { printf "| %s | %.0f |\n", name, (b - a) / samples }'
}

everything=(--set atOn=on --set octOn=on --set fzOn=on --set vcOn=on --set scOn=on --set dlOn=on)
loop=(--at 0 rec --at 1 rec)

echo "| Configuration (block 64, 48 kHz, stereo) | AArch64 instructions per stereo sample |"
echo "|---|--:|"
perSample "Every stage off, looper empty (read, process, write)" 0.1 0.6 --set dlOn=off
perSample "Default instance (delay alone, Digital)" 0.1 0.6
perSample "Delay alone, Tape" 0.1 0.6 --set dlMode=Tape
perSample "Autotune alone" 0.1 0.6 --set dlOn=off --set atOn=on
perSample "Vocoder alone" 0.1 0.6 --set dlOn=off --set vcOn=on
perSample "Octaver alone" 0.1 0.6 --set dlOn=off --set octOn=on
perSample "Filterz alone (Telephone)" 0.1 0.6 --set dlOn=off --set fzOn=on
perSample "Filterz alone (Whale/Ethereal)" 0.1 0.6 --set dlOn=off --set fzOn=on --set fzPreset=Whale/Ethereal
perSample "Scratcher alone" 0.1 0.6 --set dlOn=off --set scOn=on
perSample "Looper alone, playing one layer" 1.1 1.6 --set dlOn=off "${loop[@]}"
perSample "All six stages, looper playing" 1.1 1.6 "${everything[@]}" "${loop[@]}"
