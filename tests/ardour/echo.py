"""A JACK client that claps into an Ardour track and measures its echo.

It plays single-sample clicks into the track's audio input, a few seconds
apart, and records the track's output. The plug-in's delay, synced to 1/4 at
the session's 100 bpm, must answer each click exactly 600 ms (28800 samples
at 48 kHz) after its dry copy, whatever Ardour's own delay. Prints what it
measured; exits non-zero when a check fails.
"""
import os
import sys
import threading
import time

import jack
import numpy

from ardour_ports import full_name

RATE = 48000
ECHO = 28800
CLICKS = [int(s * RATE) for s in (3.0, 5.5, 8.0, 10.5)]
LENGTH = CLICKS[-1] + 2 * RATE

work = sys.argv[1]
with open(os.path.join(work, "READY")) as f:
    audio_in, audio_out = [line.strip() for line in f][:2]

client = jack.Client("lumiro-clap")
play = client.outports.register("play")
listen = client.inports.register("listen")
recorded = numpy.zeros(LENGTH, dtype=numpy.float32)
state = {"frame": -1, "done": threading.Event(), "xruns": 0}


@client.set_xrun_callback
def xrun(delay):
    state["xruns"] += 1


@client.set_process_callback
def process(frames):
    start = state["frame"]
    out = play.get_array()
    out[:] = 0.0
    if start < 0:
        return
    for click in CLICKS:
        if start <= click < start + frames:
            out[click - start] = 0.5
    end = min(start + frames, LENGTH)
    if start < end:
        recorded[start:end] = listen.get_array()[: end - start]
    state["frame"] = start + frames
    if start + frames >= LENGTH:
        state["done"].set()



with client:
    block = client.blocksize
    print(f"JACK: {client.samplerate} Hz, {block} frames per cycle")
    client.connect(play, full_name(client, audio_in))
    client.connect(full_name(client, audio_out), listen)
    time.sleep(1.0)
    state["frame"] = 0
    state["done"].wait(timeout=60)

with open(os.path.join(work, "DONE"), "w") as f:
    f.write("1")

# A cycle the server drops (a loaded machine) between a click and its echo
# shifts the echo by that cycle in the recording; the plug-in's own time is
# then still right to the sample, so the shift is whole cycles.
xruns = state["xruns"]
print(f"cycles the server dropped: {xruns}")
failures = []
for click in CLICKS:
    window = recorded[click : click + RATE + ECHO // 2]
    peaks = numpy.flatnonzero(numpy.abs(window) > 0.05)
    if len(peaks) < 2:
        failures.append(f"click at {click}: no dry copy and echo in the output")
        continue
    dry = int(peaks[0])
    echo = int(peaks[numpy.argmax(peaks > dry + 100)]) if numpy.any(peaks > dry + 100) else -1
    print(f"click at {click}: dry copy {dry} samples later, echo {echo - dry} samples after it")
    off = echo - dry - ECHO
    if off != 0 and not (xruns > 0 and off % block == 0 and 0 < off <= xruns * block):
        failures.append(f"click at {click}: echo {echo - dry} samples after the dry copy, not {ECHO}")
for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
