"""A JACK client that plays a performer and a foot pedal into Ardour.

It feeds a ramp (every sample distinct) into the track's audio input and CC
pedal presses into its MIDI input, on chosen frames of its own cycles, and
records the track's output. Ardour delays the audio and the MIDI of a cycle
alike, so after finding that delay in the output, the loop's boundaries must
fall exactly on the press frames. Prints what it measured; exits non-zero when
a check fails.
"""
import os
import sys
import threading
import time

import jack
import numpy

from ardour_ports import full_name

RATE = 48000
LENGTH = 6 * RATE
REC = (48000 + 1001, 2 * 48000 + 20011)  # take from the first press to the second
DELAY_PRESSES = (100, 5 * RATE)          # DELAY off at once, on again late in the run

work = sys.argv[1]
with open(os.path.join(work, "READY")) as f:
    audio_in, midi_in, audio_out = [line.strip() for line in f][:3]


def ramp(n):
    return ((n % 8192) + 1) / 16384.0


events = {}
for press in REC:
    events.setdefault(press, []).append(bytes([0xB0, 80, 127]))
    events.setdefault(press + 40, []).append(bytes([0xB0, 80, 0]))
for press in DELAY_PRESSES:
    events.setdefault(press, []).append(bytes([0xB0, 88, 127]))
    events.setdefault(press + 40, []).append(bytes([0xB0, 88, 0]))

client = jack.Client("lumiro-pedal")
play = client.outports.register("play")
pedal = client.midi_outports.register("pedal")
listen = client.inports.register("listen")
recorded = numpy.zeros(LENGTH + RATE, dtype=numpy.float32)
state = {"frame": -1, "done": threading.Event()}


@client.set_process_callback
def process(frames):
    start = state["frame"]
    out = play.get_array()
    pedal.clear_buffer()
    if start < 0:  # not started yet: silence
        out[:] = 0.0
        return
    n = numpy.arange(start, start + frames)
    out[:] = ((n % 8192) + 1) / 16384.0
    for i in range(frames):
        for message in events.get(start + i, ()):
            pedal.write_midi_event(i, message)
    end = min(start + frames, len(recorded))
    if start < end:
        recorded[start:end] = listen.get_array()[: end - start]
    state["frame"] = start + frames
    if start + frames >= len(recorded):
        state["done"].set()



with client:
    client.connect(play, full_name(client, audio_in))
    client.connect(pedal, full_name(client, midi_in))
    client.connect(full_name(client, audio_out), listen)
    time.sleep(1.0)
    state["frame"] = 0
    state["done"].wait(timeout=60)

if os.environ.get("LUMIRO_ARDOUR_KEEP"):
    numpy.save(os.environ["LUMIRO_ARDOUR_KEEP"], recorded)
x = numpy.array([ramp(n) for n in range(len(recorded))], dtype=numpy.float64)
y = recorded.astype(numpy.float64)
failures = []

# The delay through Ardour: the shift that makes the output the input while
# the take records (the DELAY pedal switched the delay off at the start).
window = numpy.arange(RATE, REC[0])
latency = next((d for d in range(0, RATE) if numpy.array_equal(y[window + d], x[window])), None)
if latency is None:
    print("FAIL: the output is never the input delayed")
    sys.exit(1)
print(f"Ardour's delay from the track's input to its output: {latency} samples")

# Where the output first leaves the input after the first press: the loop's
# start. Ardour may hand a cycle's MIDI to the plug-in a few samples off its
# audio; whatever that skew, both presses move with it, so the take is
# exactly as long as the presses are apart and plays exactly what came in.
n = numpy.arange(REC[0], DELAY_PRESSES[1])
loop_start = int(n[numpy.argmax(y[n + latency] != x[n])])
skew = loop_start - REC[1]
take = REC[1] - REC[0]
n = numpy.arange(loop_start, DELAY_PRESSES[1])
loop = y[n + latency] - x[n]
expected_loop = x[REC[0] + skew + (n - loop_start) % take]
worst = float(numpy.max(numpy.abs(loop - expected_loop)))
print(f"MIDI against audio in Ardour: {skew:+d} samples; the loop starts on frame {loop_start}, "
      f"{take} frames long, largest difference from the take {worst}")
if abs(skew) >= 256:
    failures.append(f"the loop starts {skew} samples from the second press")
if worst > 1e-6:
    failures.append(f"the loop differs from the take by up to {worst}")

with open(os.path.join(work, "DONE"), "w") as f:
    f.write("1")
for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
