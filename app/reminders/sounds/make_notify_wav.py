#!/usr/bin/env python3
"""Writes notify.wav, the reminder's sound: two soft bell tones rising a
fifth, about 0.8 seconds, 22,050 samples per second, 16-bit mono PCM.

Run it from this folder to make the file again; the program only reads the
WAV file (as a Qt resource)."""
import math
import struct
import wave

RATE = 22050
NOTES = [  # (start in seconds, frequency in Hz, length in seconds, loudness)
    (0.00, 880.00, 0.55, 0.80),   # A5
    (0.16, 1318.51, 0.64, 0.72),  # E6
]
LENGTH = 0.82


def bell(t, freq, length):
    """A struck tone: quick attack, exponential decay, a little of the
    second and third partials for brightness."""
    if t < 0 or t > length:
        return 0.0
    attack = min(1.0, t / 0.006)
    decay = math.exp(-t * 6.0)
    # Fade the tail out fully so that no click ends the tone.
    tail = min(1.0, (length - t) / 0.05)
    tone = (math.sin(2 * math.pi * freq * t)
            + 0.30 * math.sin(2 * math.pi * 2 * freq * t) * math.exp(-t * 9.0)
            + 0.12 * math.sin(2 * math.pi * 3 * freq * t) * math.exp(-t * 14.0))
    return attack * decay * tail * tone / 1.42


def main():
    frames = bytearray()
    for i in range(int(LENGTH * RATE)):
        t = i / RATE
        v = sum(level * bell(t - start, freq, length) for start, freq, length, level in NOTES)
        frames += struct.pack('<h', int(max(-1.0, min(1.0, v)) * 32000))
    with wave.open('notify.wav', 'wb') as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))


if __name__ == '__main__':
    main()
