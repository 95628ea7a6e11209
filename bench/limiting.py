#!/usr/bin/env python3
"""How loud the converter's start-up level plays each song, and how much its
limiter takes off.

Each MIDI file is rendered twice with --loudness off, at --level 50 (the
start-up level) and at --level 5. The level scales the mix linearly before
the limiter, so without limiting the level-50 render is the level-5 render
times 10 (+20 dB). Over 50 ms windows, the limiter's gain reduction is
20 dB minus (RMS of the level-50 window - RMS of the level-5 window, in dB);
windows where the unlimited level-50 signal is under -60 dBFS (silence,
fading tails) are left out. Integrated loudness, loudness range and true
peak are ffmpeg's ebur128 filter's (EBU R 128 / ITU-R BS.1770).

Prints one row per file and a summary per class (medians over the class's
files). Nothing passes or fails.

    limiting.py [--soundfont SF2] [--jobs N] CONVERTER CLASS=PATH...

PATH is a MIDI file or a folder of them; a class may be named several
times. Needs numpy and ffmpeg.
"""

import argparse
import concurrent.futures
import math
import os
import re
import statistics
import struct
import subprocess
import sys
import tempfile

try:
    import numpy as np
except ImportError:
    sys.exit("limiting.py needs numpy (the Debian package python3-numpy)")

HIGH_LEVEL = 50
LOW_LEVEL = 5
WINDOW_S = 0.050
GATE_DBFS = -60.0


def playing_channels(path):
    """MIDI channels (1-16) with at least one note-on of velocity > 0."""
    data = open(path, "rb").read()
    if data[:4] != b"MThd":
        raise ValueError(f"{path}: not a standard MIDI file")
    pos = 8 + struct.unpack(">I", data[4:8])[0]
    channels = set()
    while pos + 8 <= len(data):
        kind = data[pos:pos + 4]
        length = struct.unpack(">I", data[pos + 4:pos + 8])[0]
        track = data[pos + 8:pos + 8 + length]
        pos += 8 + length
        if kind != b"MTrk":
            continue
        i, running = 0, None

        def number():
            nonlocal i
            n = 0
            while i < len(track):
                b = track[i]
                i += 1
                n = (n << 7) | (b & 0x7F)
                if b < 0x80:
                    break
            return n

        while i < len(track):
            number()  # delta time
            if i >= len(track):
                break
            status = track[i]
            if status >= 0x80:
                i += 1
            elif running is None:
                break  # data byte without a status: the rest is unreadable
            else:
                status = running
            if status == 0xFF:
                i += 1
                skip = number()  # the meta event's length
                i += skip
                running = None
            elif status in (0xF0, 0xF7):
                skip = number()
                i += skip
                running = None
            elif status >= 0xF0:
                running = None  # system common / real-time: no running status
            else:
                running = status
                size = 1 if status & 0xF0 in (0xC0, 0xD0) else 2
                if status & 0xF0 == 0x90 and i + 1 < len(track) and track[i + 1] > 0:
                    channels.add((status & 0x0F) + 1)
                i += size
    return channels


def render(converter, soundfont, midi, level, wav):
    command = [converter, "-q", "-j", "1", "--loudness", "off", "--level", str(level),
               "--bits", "24", "-o", wav, midi]
    if soundfont:
        command[1:1] = ["--soundfont", soundfont]
    subprocess.run(command, check=True)


def loudness(wav):
    """Integrated loudness (LUFS), loudness range (LU), true peak (dBTP)."""
    out = subprocess.run(["ffmpeg", "-hide_banner", "-nostats", "-i", wav, "-filter_complex",
                          "ebur128=peak=true", "-f", "null", "-"],
                         check=True, capture_output=True, text=True).stderr
    summary = out[out.rfind("Summary:"):]

    def field(pattern):
        m = re.search(pattern, summary)
        if not m:
            raise RuntimeError(f"ffmpeg's ebur128 summary of {wav} has no {pattern!r}")
        return float(m.group(1))

    return (field(r"I:\s+(-?[\d.]+|-inf) LUFS"), field(r"LRA:\s+(-?[\d.]+) LU"),
            field(r"True peak:\s+Peak:\s+(-?[\d.]+|-inf) dBFS"))


def samples(wav):
    """(rate, float32 frames x channels) as ffmpeg decodes the file."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                            "stream=sample_rate,channels", "-of", "default=noprint_wrappers=1", wav],
                           check=True, capture_output=True, text=True).stdout
    fields = dict(line.split("=", 1) for line in probe.split())
    rate, channels = int(fields["sample_rate"]), int(fields["channels"])
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", wav, "-f", "f32le", "-acodec", "pcm_f32le", "-"],
                         check=True, capture_output=True).stdout
    return rate, np.frombuffer(raw, dtype="<f4").reshape(-1, channels)


def db(value):
    """VALUE dB to two decimals, never "-0.00"."""
    return f"{round(value, 2) + 0.0:.2f}"


def window_db(frames, rate):
    """RMS in dBFS of each whole 50 ms window (all channels together)."""
    size = int(round(rate * WINDOW_S))
    count = len(frames) // size
    power = np.mean(np.square(frames[:count * size].astype(np.float64)).reshape(count, -1), axis=1)
    return 10 * np.log10(np.maximum(power, 1e-20))


def measure(converter, soundfont, midi, scratch):
    base = os.path.join(scratch, f"{os.getpid()}-{abs(hash(midi))}")
    high, low = base + "-high.wav", base + "-low.wav"
    try:
        render(converter, soundfont, midi, HIGH_LEVEL, high)
        render(converter, soundfont, midi, LOW_LEVEL, low)
        lufs_high, lra_high, tp_high = loudness(high)
        lufs_low, lra_low, _ = loudness(low)
        rate, a = samples(high)
        _, b = samples(low)
    finally:
        for f in (high, low):
            if os.path.exists(f):
                os.remove(f)
    # The renders start together; a quieter tail may end the low one sooner.
    n = min(len(a), len(b))
    boost = 20 * math.log10(HIGH_LEVEL / LOW_LEVEL)
    unlimited = window_db(b[:n], rate) + boost
    reduction = unlimited - window_db(a[:n], rate)
    reduction = reduction[unlimited >= GATE_DBFS]
    if reduction.size == 0:
        reduction = np.zeros(1)
    return {
        "channels": len(playing_channels(midi)),
        "seconds": len(a) / rate,
        "lufs": lufs_high, "lra": lra_high, "tp": tp_high,
        "lufs_low": lufs_low, "lra_low": lra_low,
        "gr_median": float(np.median(reduction)), "gr_p95": float(np.percentile(reduction, 95)),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--soundfont")
    parser.add_argument("--jobs", type=int, default=2, help="files measured at once (default 2)")
    parser.add_argument("converter")
    parser.add_argument("classes", nargs="+", metavar="CLASS=PATH")
    args = parser.parse_args()

    files = []  # (class, path), in the order given
    for item in args.classes:
        name, sep, path = item.partition("=")
        if not sep or not name:
            parser.error(f"{item!r} is not CLASS=PATH")
        if os.path.isdir(path):
            found = sorted(os.path.join(path, f) for f in os.listdir(path) if f.lower().endswith(".mid"))
            if not found:
                parser.error(f"{path}: no .mid files in this folder")
            files += [(name, f) for f in found]
        elif os.path.isfile(path):
            files.append((name, path))
        else:
            parser.error(f"{path}: no such file or folder")

    with tempfile.TemporaryDirectory(prefix="velmora-limiting.") as scratch, \
            concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        results = list(pool.map(lambda cf: measure(args.converter, args.soundfont, cf[1], scratch), files))

    print(f"== Loudness and limiting at the start-up level (--loudness off, level {HIGH_LEVEL} against "
          f"level {LOW_LEVEL} x {HIGH_LEVEL // LOW_LEVEL}; limiting over {WINDOW_S * 1000:.0f} ms windows)")
    head = ("class", "file", "ch", "len s", "LUFS@50", "LRA@50", "dBTP@50", "LUFS@5", "LRA@5", "lim med", "lim p95")
    row = "{:<9} {:<44} {:>3} {:>6} {:>8} {:>7} {:>8} {:>7} {:>6} {:>8} {:>8}"
    print(row.format(*head))
    for (name, path), r in zip(files, results):
        print(row.format(name, os.path.basename(path)[:44], r["channels"], f"{r['seconds']:.0f}",
                         f"{r['lufs']:.1f}", f"{r['lra']:.1f}", f"{r['tp']:.1f}", f"{r['lufs_low']:.1f}",
                         f"{r['lra_low']:.1f}", db(r["gr_median"]), db(r["gr_p95"])))
    print()
    print("-- per class: medians over the files (limiting: the range of the files' medians in brackets)")
    head = ("class", "files", "ch", "LUFS@50", "LRA@50", "LRA@5", "dBTP@50", "lim med", "lim p95", "range of lim med")
    row = "{:<9} {:>5} {:>4} {:>8} {:>7} {:>6} {:>8} {:>8} {:>8}  {}"
    print(row.format(*head))
    for name in dict.fromkeys(c for c, _ in files):
        rs = [r for (c, _), r in zip(files, results) if c == name]

        def med(key):
            return statistics.median(r[key] for r in rs)

        medians = [r["gr_median"] for r in rs]
        print(row.format(name, len(rs), f"{med('channels'):.0f}", f"{med('lufs'):.1f}", f"{med('lra'):.1f}",
                         f"{med('lra_low'):.1f}", f"{med('tp'):.1f}", db(med("gr_median")),
                         db(med("gr_p95")), f"{db(min(medians))} to {db(max(medians))} dB"))
    print("(ch: MIDI channels with notes; LRA: loudness range; lim: the limiter's gain reduction in dB at "
          f"level {HIGH_LEVEL}, median and 95th percentile over the windows above {GATE_DBFS:.0f} dBFS)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
