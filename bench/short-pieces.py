#!/usr/bin/env python3
"""Writes COUNT short multi-instrument MIDI pieces (piano, bass, strings and
drums, SECONDS long each, notes drawn from a fixed seed) into FOLDER, as a
collection of short game jingles or ringtones would be.

    short-pieces.py FOLDER [COUNT] [SECONDS]
"""
import os
import random
import struct
import sys


def var_len(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def track(events):
    """events: (tick, bytes) in any order; returns an MTrk chunk."""
    data = b""
    now = 0
    for tick, message in sorted(events, key=lambda e: e[0]):
        data += var_len(tick - now) + message
        now = tick
    data += var_len(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + data


def piece(seed, seconds):
    rng = random.Random(seed)
    ppq, bpm = 480, rng.choice([96, 110, 120, 132, 140])
    beats = int(seconds * bpm / 60)
    tempo = b"\xff\x51\x03" + struct.pack(">I", 60_000_000 // bpm)[1:]
    tracks = [track([(0, tempo)])]
    root = rng.randrange(48, 60)
    scale = [0, 2, 4, 5, 7, 9, 11, 12]
    parts = [  # channel, program, low note, notes per beat, velocity
        (0, rng.choice([0, 4, 11]), root + 12, 2, 90),
        (1, rng.choice([33, 34, 38]), root - 12, 1, 100),
        (2, rng.choice([48, 49, 61]), root, 0.5, 70),
    ]
    for channel, program, low, per_beat, velocity in parts:
        events = [(0, bytes([0xC0 | channel, program]))]
        step = int(ppq / per_beat)
        for tick in range(0, beats * ppq, step):
            note = low + rng.choice(scale)
            events.append((tick, bytes([0x90 | channel, note, velocity])))
            events.append((tick + step - 10, bytes([0x80 | channel, note, 0])))
        tracks.append(track(events))
    drums = []
    for beat in range(beats * 2):
        tick = beat * ppq // 2
        for note in ([36] if beat % 4 == 0 else []) + ([38] if beat % 4 == 2 else []) + [42]:
            drums.append((tick, bytes([0x99, note, 100])))
            drums.append((tick + ppq // 4, bytes([0x89, note, 0])))
    tracks.append(track(drums))
    return b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), ppq) + b"".join(tracks)


def main():
    folder = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 60
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 6
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        with open(os.path.join(folder, f"piece-{i + 1:03d}.mid"), "wb") as out:
            out.write(piece(i + 1, seconds))


if __name__ == "__main__":
    main()
