#!/usr/bin/env python3
"""Compares two renders of the same song, decoded to 16-bit stereo PCM at
one rate: the long-term spectrum of each (left and right summed) in octave
bands, relative to the reference's total power, and the other's level
against the reference's per band. Sample-wise differences are not shown:
reverb and chorus run at the synthesizer's rate, so two renders at different
rates differ in phase while sounding alike. Prints one table; nothing passes
or fails.

usage: spectra.py RATE REFERENCE.raw OTHER.raw
"""
import sys

import numpy as np


def load(path):
    data = np.fromfile(path, dtype='<i2').astype(np.float64) / 32768.0
    return data.reshape(-1, 2).mean(axis=1)


def band_powers(signal, rate, edges, n=4096):
    """Mean power per band (Welch, Hann windows of n, half overlap)."""
    window = np.hanning(n)
    hop = n // 2
    frames = max(1, (len(signal) - n) // hop)
    acc = np.zeros(n // 2 + 1)
    for i in range(frames):
        seg = signal[i * hop:i * hop + n]
        if len(seg) < n:
            break
        acc += np.abs(np.fft.rfft(seg * window)) ** 2
    freqs = np.fft.rfftfreq(n, 1.0 / rate)
    return [acc[(freqs >= lo) & (freqs < hi)].sum() for lo, hi in edges]


def db(x):
    return 10 * np.log10(max(x, 1e-20))


def main():
    rate = int(sys.argv[1])
    ref, other = load(sys.argv[2]), load(sys.argv[3])
    length = min(len(ref), len(other))
    ref, other = ref[:length], other[:length]
    nyquist = rate / 2
    edges, lo = [], 31.25
    while lo < nyquist:
        edges.append((lo, min(lo * 2, nyquist)))
        lo *= 2
    p_ref = band_powers(ref, rate, edges)
    p_other = band_powers(other, rate, edges)
    total = sum(p_ref)
    print(f"{'band Hz':>13} | {'reference dB':>12} | {'other dB':>8} | {'other - reference dB':>20}")
    for (lo, hi), r, o in zip(edges, p_ref, p_other):
        print(f"{lo:6.0f}-{hi:<6.0f} | {db(r / total):12.1f} | {db(o / total):8.1f} | {db(o) - db(r):20.2f}")
    rms = lambda s: np.sqrt(np.mean(s ** 2))
    print(f"whole: level other/reference {20 * np.log10(rms(other) / rms(ref)):+.2f} dB, "
          f"{length / rate:.1f} s compared")


if __name__ == '__main__':
    main()
