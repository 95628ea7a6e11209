#!/usr/bin/python3
"""Renders MIDI files to NumPy arrays four ways, on the cores this process
may use (run it under `taskset -c 0,1` for two), and prints the wall time
of each and its ratio to a `fluidsynth -F` subprocess per file read back
with NumPy (what midi2audio and MusPy do):

  fluidsynth   one `fluidsynth -ni -F out.wav -r RATE SOUNDFONT FILE` per
               file, the WAV read into an array, files one after another
  fluidsynth parallel   the same, a subprocess per usable core at once
  velmora      velmora.render(file) in this process, one after another
  threads      velmora.render on a thread per usable core
  processes    velmora.render in a multiprocessing pool (fork), a worker per core

Both sets: 60 short pieces (bench/short-pieces.py, 10 s each) and the
ensemble set (tests/midi/ensemble). velmora renders with loudness=None
(fluidsynth does not normalise) and once more with its default -16 LUFS.

    PYTHONPATH=build/x/python taskset -c 0,1 bench/python-bench.py [SOUNDFONT]
"""
import concurrent.futures
import glob
import multiprocessing
import os
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np

import velmora

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 44100
SOUNDFONT = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/sounds/sf2/FluidR3_GM.sf2"
CORES = len(os.sched_getaffinity(0))


def fluidsynth_array(path, folder):
    out = os.path.join(folder, os.path.basename(path) + ".wav")
    subprocess.run(["fluidsynth", "-ni", "-q", "-F", out, "-r", str(RATE), SOUNDFONT, path], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with wave.open(out) as w:
        frames = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
        audio = (frames.reshape(-1, w.getnchannels()).T / 32768.0).astype(np.float32)
    os.remove(out)
    return audio


def render(path, loudness=None):
    return velmora.render(path, soundfont=SOUNDFONT, rate=RATE, loudness=loudness).audio


def render_normalised(path):
    return render(path, loudness=-16.0)


def timed(function):
    start = time.perf_counter()
    result = function()
    return time.perf_counter() - start, result


def measure(name, files):
    seconds = {}
    with tempfile.TemporaryDirectory() as folder:
        seconds["fluidsynth"], arrays = timed(lambda: [fluidsynth_array(f, folder) for f in files])
        with concurrent.futures.ThreadPoolExecutor(CORES) as pool:
            seconds["fluidsynth parallel"], _ = timed(
                lambda: list(pool.map(lambda f: fluidsynth_array(f, folder), files)))
    music = sum(a.shape[1] for a in arrays) / RATE
    render(files[0])  # the SoundFont into this process's pool, as a long-running pipeline has it
    seconds["velmora"], _ = timed(lambda: [render(f) for f in files])
    seconds["velmora -16 LUFS"], _ = timed(lambda: [render_normalised(f) for f in files])
    with concurrent.futures.ThreadPoolExecutor(CORES) as pool:
        seconds["threads"], _ = timed(lambda: list(pool.map(render, files)))
    with multiprocessing.get_context("fork").Pool(CORES) as pool:
        pool.map(render, files[:CORES])  # each worker has its SoundFont loaded
        seconds["processes"], _ = timed(lambda: pool.map(render, files, chunksize=1))
    print(f"\n{name}: {len(files)} files, {music:.0f} s of music, {CORES} cores")
    print(f"  {'':20} {'wall s':>8} {'x real time':>12} {'vs fluidsynth -F':>17}")
    for way, wall in seconds.items():
        print(f"  {way:20} {wall:8.2f} {music / wall:12.1f} {seconds['fluidsynth'] / wall:16.2f}x")


def main():
    with tempfile.TemporaryDirectory() as pieces:
        subprocess.run([sys.executable, os.path.join(HERE, "short-pieces.py"), pieces, "60", "10"], check=True,
                       stdout=subprocess.DEVNULL)
        measure("60 short pieces", sorted(glob.glob(os.path.join(pieces, "*.mid"))))
    measure("ensemble", sorted(glob.glob(os.path.join(HERE, "..", "tests", "midi", "ensemble", "*.mid"))))


if __name__ == "__main__":
    main()
