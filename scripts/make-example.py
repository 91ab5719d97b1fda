#!/usr/bin/env python3
"""Writes examples/example.wav: 3 s of a two-note chord, 22050 Hz stereo 16-bit."""
import math
import struct
import sys
from pathlib import Path

RATE = 22050
SECONDS = 3
out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent.parent / "examples" / "example.wav")

frames = bytearray()
for i in range(RATE * SECONDS):
    t = i / RATE
    fade = min(1.0, t * 10, (SECONDS - t) * 10)
    left = 0.4 * math.sin(2 * math.pi * 440 * t) * fade
    right = 0.4 * math.sin(2 * math.pi * 659.25 * t) * fade
    frames += struct.pack("<hh", round(left * 32767), round(right * 32767))

header = b"RIFF" + struct.pack("<I", 36 + len(frames)) + b"WAVE"
header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, 2, RATE, RATE * 4, 4, 16)
header += b"data" + struct.pack("<I", len(frames))
out.parent.mkdir(parents=True, exist_ok=True)
out.write_bytes(header + bytes(frames))
