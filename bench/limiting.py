#!/usr/bin/env python3
"""How loud the converter's start-up level plays each song, and how much its
limiter takes off.

Each MIDI file is rendered with --loudness off at --level 50 (the start-up
level; --level N examines another) and at --level 5. The level scales the
mix linearly before the limiter (Record Volume x 256 / 65535), so without
limiting the level-50 render is the level-5 render times 10 (+20 dB). Over
50 ms windows, the limiter's gain reduction is 20 dB minus (RMS of the
level-50 window - RMS of the level-5 window, in dB); windows where the
unlimited level-50 signal is under -60 dBFS (silence, fading tails) are
left out. The loudest songs are limited even at level 5 (its true peak
reaches the level-50 render's, the limiter's ceiling): for them a render
at level 1 (x 50, +34 dB) is the unlimited reference, and the figures
against level 5 are shown beside. The loudness range of the converter's
default (normalised) target is shown too. Integrated loudness, loudness
range and true peak are ffmpeg's ebur128 filter's (EBU R 128 /
ITU-R BS.1770).

Prints one row per file and a summary per class (medians over the class's
files). Nothing passes or fails.

    limiting.py [--soundfont SF2] [--jobs N] [--level N] [--together A+B]
                CONVERTER CLASS=PATH...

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
import textwrap

try:
    import numpy as np
except ImportError:
    sys.exit("limiting.py needs numpy (the Debian package python3-numpy)")

START_LEVEL = 50
LOW_LEVEL = 5
REFERENCE_LEVEL = 1
CEILING_MARGIN_DB = 0.5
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
    """LEVEL None: the converter's default, a normalised target."""
    levels = [] if level is None else ["--loudness", "off", "--level", str(level)]
    command = [converter, "-q", "-j", "1", *levels, "--bits", "24", "-o", wav, midi]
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


def reduction_db(limited, reference, rate, boost_db):
    """Median and 95th percentile of the gain reduction of LIMITED against
    REFERENCE raised by BOOST_DB, over the windows that are not silent."""
    # The renders start together; a quieter tail may end one sooner.
    n = min(len(limited), len(reference))
    unlimited = window_db(reference[:n], rate) + boost_db
    reduction = (unlimited - window_db(limited[:n], rate))[unlimited >= GATE_DBFS]
    if reduction.size == 0:
        return 0.0, 0.0
    return float(np.median(reduction)), float(np.percentile(reduction, 95))


def measure(converter, soundfont, midi, scratch, high):
    base = os.path.join(scratch, f"{os.getpid()}-{abs(hash(midi))}")
    wavs = {level: f"{base}-{level}.wav" for level in (high, LOW_LEVEL, REFERENCE_LEVEL, None)}
    try:
        loud, audio = {}, {}
        for level in (high, LOW_LEVEL):
            render(converter, soundfont, midi, level, wavs[level])
            loud[level] = loudness(wavs[level])
        # Level 50 peaks at the limiter's ceiling when it limits; a level-5
        # render that peaks as high is limited too, and a quieter one is
        # needed as the unlimited reference.
        reference = LOW_LEVEL
        if loud[LOW_LEVEL][2] >= loud[high][2] - CEILING_MARGIN_DB:
            reference = REFERENCE_LEVEL
            render(converter, soundfont, midi, reference, wavs[reference])
            loud[reference] = loudness(wavs[reference])
        for level in loud:
            rate, audio[level] = samples(wavs[level])
        render(converter, soundfont, midi, None, wavs[None])
        normalised = loudness(wavs[None])
    finally:
        for f in wavs.values():
            if os.path.exists(f):
                os.remove(f)

    def boost(low):
        return 20 * math.log10(high / low)

    gr = reduction_db(audio[high], audio[reference], rate, boost(reference))
    gr_vs_low = reduction_db(audio[high], audio[LOW_LEVEL], rate, boost(LOW_LEVEL))
    gr_low = reduction_db(audio[LOW_LEVEL], audio[reference], rate, boost(reference) - boost(LOW_LEVEL))
    return {
        "channels": len(playing_channels(midi)),
        "seconds": len(audio[high]) / rate,
        "lufs": loud[high][0], "lra": loud[high][1], "tp": loud[high][2],
        "lufs_low": loud[LOW_LEVEL][0], "lra_low": loud[LOW_LEVEL][1],
        "reference": reference, "lra_ref": loud[reference][1], "lra_norm": normalised[1],
        "gr_median": gr[0], "gr_p95": gr[1],
        "gr_vs_low_median": gr_vs_low[0], "gr_vs_low_p95": gr_vs_low[1],
        "gr_low_p95": gr_low[1],
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--soundfont")
    parser.add_argument("--jobs", type=int, default=2, help="files measured at once (default 2)")
    parser.add_argument("--together", action="append", default=[], metavar="CLASS+CLASS",
                        help="also a summary row over these classes' files together")
    parser.add_argument("--level", type=int, default=START_LEVEL,
                        help=f"the level examined, {LOW_LEVEL + 1} to 255 (default {START_LEVEL}, the start-up level)")
    parser.add_argument("converter")
    parser.add_argument("classes", nargs="+", metavar="CLASS=PATH")
    args = parser.parse_args()
    if not LOW_LEVEL < args.level <= 255:
        parser.error(f"--level {args.level}: not a level {LOW_LEVEL + 1} to 255")
    high = args.level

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
        try:
            results = list(pool.map(lambda cf: measure(args.converter, args.soundfont, cf[1], scratch, high), files))
        except subprocess.CalledProcessError as e:
            detail = e.stderr.strip() if isinstance(e.stderr, str) and e.stderr.strip() else f"status {e.returncode}"
            sys.exit(f"limiting.py: {' '.join(map(str, e.cmd))} failed: {detail}")

    print(f"Loudness and limiting at {'the start-up level' if high == START_LEVEL else 'a level'}"
          f" (--loudness off, level {high}; "
          f"limiting over {WINDOW_S * 1000:.0f} ms windows)")
    head = ("class", "file", "ch", "len s", f"LUFS@{high}", f"LRA@{high}", f"dBTP@{high}", "LUFS@5", "LRA@5",
            "ref", "LRA ref", "LRA nrm", "lim med", "lim p95", "vs5 med", "vs5 p95", "5 p95")
    row = "{:<9} {:<44} {:>3} {:>5} {:>7} {:>6} {:>7} {:>6} {:>5} {:>3} {:>7} {:>7} {:>7} {:>7} {:>7} {:>7} {:>5}"
    print(row.format(*head))
    for (name, path), r in zip(files, results):
        print(row.format(name, os.path.basename(path)[:44], r["channels"], f"{r['seconds']:.0f}",
                         f"{r['lufs']:.1f}", f"{r['lra']:.1f}", f"{r['tp']:.1f}", f"{r['lufs_low']:.1f}",
                         f"{r['lra_low']:.1f}", r["reference"], f"{r['lra_ref']:.1f}", f"{r['lra_norm']:.1f}",
                         db(r["gr_median"]), db(r["gr_p95"]), db(r["gr_vs_low_median"]), db(r["gr_vs_low_p95"]),
                         f"{r['gr_low_p95'] + 0.0:.1f}"))
    print()
    print("-- per class: medians over the files")
    head = ("class", "files", "ch", f"LUFS@{high}", f"LRA@{high}", "LRA@5", "LRA ref", "LRA nrm", f"dBTP@{high}",
            "lim med", "lim p95", "vs5 med", "vs5 p95", "files' lim med")
    row = "{:<14} {:>5} {:>3} {:>7} {:>6} {:>5} {:>7} {:>7} {:>7} {:>7} {:>7} {:>7} {:>7}  {}"
    print(row.format(*head))
    for name in list(dict.fromkeys(c for c, _ in files)) + args.together:
        rs = [r for (c, _), r in zip(files, results) if c in name.split("+")]
        if not rs:
            continue

        def med(key):
            return statistics.median(r[key] for r in rs)

        medians = [r["gr_median"] for r in rs]
        print(row.format(name, len(rs), f"{med('channels'):.0f}", f"{med('lufs'):.1f}", f"{med('lra'):.1f}",
                         f"{med('lra_low'):.1f}", f"{med('lra_ref'):.1f}", f"{med('lra_norm'):.1f}",
                         f"{med('tp'):.1f}",
                         db(med("gr_median")), db(med("gr_p95")), db(med("gr_vs_low_median")),
                         db(med("gr_vs_low_p95")), f"{db(min(medians))} to {db(max(medians))} dB"))
    note = (f"(ch: MIDI channels with notes; @{high}, @5: at level {high}, {LOW_LEVEL}; LRA: loudness range;"
            f" ref: the level of the unlimited reference, {LOW_LEVEL} or {REFERENCE_LEVEL} where level {LOW_LEVEL}"
            f" is limited too; nrm: the converter's default, a normalised target; lim: the limiter's gain"
            f" reduction in dB at level {high} against the reference,"
            f" median and 95th percentile over the windows above {GATE_DBFS:.0f} dBFS; vs5: the same against level"
            f" {LOW_LEVEL}; 5 p95: the 95th percentile of the gain reduction at level {LOW_LEVEL} itself)")
    print(textwrap.fill(note, width=110))
    return 0


if __name__ == "__main__":
    sys.exit(main())
