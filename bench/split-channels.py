#!/usr/bin/python3
"""Splits a Standard MIDI File into one file per MIDI channel that plays notes.

The peer of the data-set benchmark renders stems the way the public
transcription data sets were made: one MIDI file per instrument, each
rendered on its own. Every output keeps the source's tracks, division,
meta events (tempo, time signature, markers) and system exclusive
messages, and only the channel messages of its own channel, so it plays
in the source's time with the source's resets.

    split-channels.py SOURCE.mid OUTDIR

writes OUTDIR/S00.mid, OUTDIR/S01.mid, ... in the order of the channels
(1 to 16) and prints one line per stem: its name and the channel it holds.
Plain Python (struct only), so the benchmark needs no MIDI library.
"""
import struct
import sys


def read_varlen(data, pos):
    value = 0
    while True:
        if pos >= len(data):
            raise ValueError("a variable-length number runs past its track")
        byte = data[pos]
        pos += 1
        value = (value << 7) | (byte & 0x7F)
        if not byte & 0x80:
            return value, pos


def write_varlen(value):
    out = bytearray([value & 0x7F])
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


# Data bytes after the status byte of each channel message kind.
DATA_BYTES = {0x8: 2, 0x9: 2, 0xA: 2, 0xB: 2, 0xC: 1, 0xD: 1, 0xE: 2}


def parse_track(data):
    """The track's events as (absolute tick, channel or None, bytes)."""
    events = []
    pos, tick, running = 0, 0, None
    while pos < len(data):
        delta, pos = read_varlen(data, pos)
        tick += delta
        status = data[pos]
        if status == 0xFF:
            kind = data[pos + 1]
            length, body = read_varlen(data, pos + 2)
            events.append((tick, None, data[pos:body + length]))
            pos = body + length
            if kind == 0x2F:
                break
        elif status in (0xF0, 0xF7):
            length, body = read_varlen(data, pos + 1)
            events.append((tick, None, data[pos:body + length]))
            pos = body + length
        else:
            if status & 0x80:
                running = status
                pos += 1
            elif running is None:
                raise ValueError("a data byte with no status before it")
            count = DATA_BYTES[running >> 4]
            message = bytes([running]) + data[pos:pos + count]
            pos += count
            events.append((tick, running & 0x0F, message))
    return events


def write_track(events):
    out = bytearray()
    last = 0
    ended = False
    for tick, _, message in events:
        out += write_varlen(tick - last) + message
        last = tick
        ended = message[:2] == b"\xff\x2f"
    if not ended:
        out += b"\x00\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(out)) + bytes(out)


def read_midi(path):
    data = open(path, "rb").read()
    if data[:4] != b"MThd":
        raise ValueError(f"{path}: not a Standard MIDI File")
    header_length, fmt, _, division = struct.unpack(">IHHH", data[4:14])
    pos = 8 + header_length
    tracks = []
    while pos + 8 <= len(data):
        kind, length = data[pos:pos + 4], struct.unpack(">I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + length]
        pos += 8 + length
        if kind == b"MTrk":
            tracks.append(parse_track(body))
    return fmt, division, tracks


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: split-channels.py SOURCE.mid OUTDIR")
    fmt, division, tracks = read_midi(sys.argv[1])
    playing = sorted({channel for track in tracks for _, channel, m in track
                      if channel is not None and m[0] >> 4 == 0x9 and m[2] > 0})
    for index, channel in enumerate(playing):
        kept = [[e for e in track if e[1] is None or e[1] == channel] for track in tracks]
        name = f"S{index:02d}"
        with open(f"{sys.argv[2]}/{name}.mid", "wb") as out:
            out.write(b"MThd" + struct.pack(">IHHH", 6, fmt, len(kept), division))
            for track in kept:
                out.write(write_track(track))
        print(name, channel + 1)


if __name__ == "__main__":
    main()
