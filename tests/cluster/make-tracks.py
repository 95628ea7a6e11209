#!/usr/bin/python3
"""Writes COUNT short multi-instrument Standard MIDI Files for the data-set tests.

    make-tracks.py DIR COUNT

DIR/track-0000.mid ... : format 1, a tempo track and one track per channel;
each file plays two to four instruments (a few with the drums on channel
10) for about a second, with programs, velocities and pitches drawn from a
generator seeded by the file's number, so every run writes the same bytes.
"""
import random
import struct
import sys

DIVISION = 96  # ticks per quarter note


def varlen(value):
    out = bytearray([value & 0x7F])
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def track(events):
    """events: (tick, bytes) in any order; written with delta times."""
    body = bytearray()
    last = 0
    for tick, message in sorted(events, key=lambda e: e[0]):
        body += varlen(tick - last) + message
        last = tick
    body += varlen(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + bytes(body)


def song(number):
    rng = random.Random(number)
    tempo = rng.choice([400000, 500000, 600000])
    tracks = [track([(0, b"\xff\x51\x03" + tempo.to_bytes(3, "big")),
                     (0, b"\xff\x58\x04\x04\x02\x18\x08")])]
    channels = rng.sample(range(9), rng.randint(2, 3))
    if number % 3 == 0:
        channels.append(9)
    for channel in channels:
        events = []
        if channel != 9:
            events.append((0, bytes([0xC0 | channel, rng.randrange(128)])))
        tick = 0
        for _ in range(rng.randint(3, 6)):
            pitch = rng.randint(36, 50) if channel == 9 else rng.randint(40, 84)
            length = rng.choice([24, 48])
            velocity = rng.randint(40, 120)
            events.append((tick, bytes([0x90 | channel, pitch, velocity])))
            events.append((tick + length, bytes([0x80 | channel, pitch, 64])))
            tick += length
        tracks.append(track(events))
    return b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), DIVISION) + b"".join(tracks)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make-tracks.py DIR COUNT")
    folder, count = sys.argv[1], int(sys.argv[2])
    for number in range(count):
        with open(f"{folder}/track-{number:04d}.mid", "wb") as out:
            out.write(song(number))


if __name__ == "__main__":
    main()
