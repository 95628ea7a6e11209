"""Reads the WAV files velmora-convert writes (16- or 24-bit PCM, 32-bit
float) as (channels, frames) arrays, with the samples' integer values kept
for integer files: Python's wave module reads no extensible headers."""

import struct

import numpy as np


def read_wave(path):
    """(samples as stored: int32 for PCM, float32 for float, shaped (channels, frames); bits; rate)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path}: not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        name, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if name == b"fmt ":
            tag, channels, rate = struct.unpack_from("<HHI", body)
            bits = struct.unpack_from("<H", body, 14)[0]
            if tag == 0xFFFE:
                tag = struct.unpack_from("<H", body, 24)[0]
            fmt = (tag, channels, rate, bits)
        elif name == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    tag, channels, rate, bits = fmt
    if tag == 3 and bits == 32:
        values = np.frombuffer(samples, dtype="<f4")
    elif tag == 1 and bits == 16:
        values = np.frombuffer(samples, dtype="<i2").astype(np.int32)
    elif tag == 1 and bits == 24:
        raw = np.frombuffer(samples, dtype=np.uint8).reshape(-1, 3).astype(np.int32)
        values = raw[:, 0] | (raw[:, 1] << 8) | (raw[:, 2] << 16)
        values = (values ^ 0x800000) - 0x800000
    else:
        raise ValueError(f"{path}: format tag {tag} with {bits} bits")
    return values.reshape(-1, channels).T, bits, rate


def as_float(values, bits):
    """Integer samples as the -1..1 floats they were rounded from (full scale 2^(bits-1) - 1)."""
    if bits == 32:
        return np.asarray(values, dtype=np.float32)
    return values / float((1 << (bits - 1)) - 1)
