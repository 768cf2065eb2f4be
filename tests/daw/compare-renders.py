#!/usr/bin/env python3
"""Compares two renders of the same session: 32-bit float WAV files whose test tone may start at
another phase. Finds the whole-sample shift (within one period of the tone) that lines the second
up with the first, then checks that every sample matches and that the tone came through the
plug-in (not silent, not the dry tone). Usage: compare-renders.py FIRST.wav SECOND.wav PERIOD."""

import math
import struct
import sys


def read_float_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path}: not a WAV file")
    channels, bits, fmt, samples = 0, 0, 0, None
    at = 12
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        body = data[at + 8:at + 8 + size]
        if chunk == b"fmt ":
            fmt, channels = struct.unpack_from("<HH", body, 0)
            bits = struct.unpack_from("<H", body, 14)[0]
        elif chunk == b"data":
            samples = body
        at += 8 + size + (size & 1)
    if fmt not in (3, 0xFFFE) or bits != 32 or samples is None:
        raise ValueError(f"{path}: not a 32-bit float WAV file (format {fmt}, {bits} bits)")
    values = struct.unpack(f"<{len(samples) // 4}f", samples)
    return [values[c::channels] for c in range(channels)]


def main():
    first, second, period = read_float_wav(sys.argv[1]), read_float_wav(sys.argv[2]), int(sys.argv[3])
    if len(first) != len(second) or len(first[0]) != len(second[0]):
        print(f"the renders differ in shape: {len(first)} x {len(first[0])} and {len(second)} x {len(second[0])}")
        return 1

    # Leave out the first 0.1 s at 48 kHz (anything still gliding) and one period at the end.
    start, end = 4800, len(first[0]) - period
    if end - start < 10 * period:
        print("the renders are too short")
        return 1

    a, b = first[0], second[0]
    shift = min(range(period), key=lambda k: sum(abs(a[i] - b[i + k]) for i in range(start, start + 4 * period)))

    worst = max(abs(x[i] - y[i + shift]) for x, y in zip(first, second) for i in range(start, end))
    rms = math.sqrt(sum(v * v for v in a[start:end]) / (end - start))
    peak = max(abs(v) for v in a[start:end])
    print(f"shift {shift} samples, largest difference {worst:.3g}, level {rms:.3f} rms, peak {peak:.3f}")

    # The tone goes in at -6 dBFS (0.354 rms); the plug-in's make-up gain lifts it well above that.
    if rms < 0.5:
        print("the render is not the tone through the plug-in (too quiet)")
        return 1
    if worst > 1.0e-4:
        print("the second render does not match the first")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
