#!/usr/bin/env python3
"""How closely a candidate render of a song matches a reference render.

For two audio files of the same song (WAV read directly; any other format,
or a WAV at another rate than the reference, decoded by ffmpeg):

  lag         how many frames later the candidate starts than the reference,
              from the cross-correlation of the two onset envelopes, refined
              to the frame on the amplitude envelopes (the median of the
              lags of the busiest 4 s windows)
  level       one gain, in dB, of the candidate against the reference: the
              median of the per-cell log-spectral difference, which is the
              gain that minimises the mean absolute difference below
  difference  mean absolute difference, in dB, of the log-magnitude
              spectrograms of the mono mixes (2048-point Hann frames, hop
              512), aligned and matched in level. Cells (one bin of one
              frame) are floored at 90 dB below the loudest cell of either
              file; cells where both files are at that floor are left out, so
              silence and the deep tails do not dominate the mean
  loudness    integrated loudness of each file, ITU BS.1770 / EBU R128 gated,
              as ffmpeg's ebur128 filter measures it, in LUFS
  length      each file's length in seconds
  end         where each file's sound ends: the end of its last frame (2048
              frames, hop 512) whose RMS is above -60 dBFS (--end-dbfs
              sets another threshold, for renders made quieter than
              usual); the candidate's threshold is moved by its level, so
              both are read on the reference's scale

usage:
  fidelity.py [options] REFERENCE CANDIDATE
  fidelity.py [options] --table REFDIR CANDDIR [REFDIR CANDDIR ...]

A pair prints one line per figure (--json: one JSON object). With
--segments FILE the pair is also compared case by case: each line of FILE
is "START_SECONDS<TAB>NAME<TAB>WHAT" (# starts a comment), a case lasting
until the next one starts, the last until the reference ends. --split DIR
writes each case of both files there (NN-NAME.reference.wav and
NN-NAME.candidate.wav, the candidate aligned), to listen to side by side.

--table compares every audio file in each REFDIR with the file of the same
name in its CANDDIR, prints one line per file and then the median and the
worst difference. --max-median, --max-worst (dB) and --max-loudness (LU, the
largest |loudness difference| of a file) are bounds: exit status 1 when a
bound is exceeded or a candidate file is missing, 2 when a file cannot be
read or the command line is wrong.
"""
import argparse
import json
import os
import re
import struct
import subprocess
import sys
import tempfile

import numpy as np

FRAME = 2048
HOP = 512
FLOOR_DB = 90.0
# Below this a cell is digital silence, whatever the file's loudest.
SILENCE_DB = -200.0
END_DBFS = -60.0
ONSET_BLOCK = 64
ONSET_WINDOW = 1024
ONSET_FLOOR_DB = 40.0
# The fine lag: windows of this many seconds whose onsets reach this share
# of the busiest window's, at most this many of them, each searched this
# many onset blocks either side of the coarse lag.
FINE_WINDOW_S = 4
FINE_BUSY_SHARE = 0.05
FINE_WINDOWS = 64
FINE_MARGIN_BLOCKS = 8
AUDIO_EXTENSIONS = ('.wav', '.flac', '.mp3', '.ogg', '.opus', '.aiff', '.aif')


class FidelityError(Exception):
    pass


# --- reading ----------------------------------------------------------------

def parse_wav(path):
    """(rate, samples as float64 [frames, channels]) of a PCM or float WAV;
    None when the file is not a WAV this reader knows."""
    with open(path, 'rb') as f:
        data = f.read()
    if len(data) < 12 or data[:4] != b'RIFF' or data[8:12] != b'WAVE':
        return None
    pos, fmt, body = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
        start = pos + 8
        if cid == b'fmt ':
            fmt = data[start:start + size]
        elif cid == b'data':
            # A writer that streamed the file may leave the size unset.
            body = data[start:min(len(data), start + size)]
            break
        pos = start + size + (size & 1)
    if fmt is None or body is None or len(fmt) < 16:
        return None
    tag, channels, rate, _, align, bits = struct.unpack('<HHIIHH', fmt[:16])
    if tag == 0xFFFE and len(fmt) >= 26:
        tag = struct.unpack('<H', fmt[24:26])[0]
    if channels == 0 or align == 0 or rate == 0:
        return None
    width = align // channels
    body = body[:len(body) - len(body) % align]
    if tag == 1 and width == 2:
        x = np.frombuffer(body, '<i2') / 32768.0
    elif tag == 1 and width == 3:
        b = np.frombuffer(body, np.uint8).reshape(-1, 3).astype(np.int32)
        v = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
        x = np.where(v >= 1 << 23, v - (1 << 24), v) / float(1 << 23)
    elif tag == 1 and width == 4:
        x = np.frombuffer(body, '<i4') / float(1 << 31)
    elif tag == 1 and width == 1:
        x = (np.frombuffer(body, np.uint8).astype(np.float64) - 128.0) / 128.0
    elif tag == 3 and width == 4:
        x = np.frombuffer(body, '<f4').astype(np.float64)
    elif tag == 3 and width == 8:
        x = np.frombuffer(body, '<f8').copy()
    else:
        return None
    return rate, x.reshape(-1, channels)


def decode(path, rate=None):
    """Any file ffmpeg reads, as parse_wav returns it; at `rate` if given."""
    with tempfile.TemporaryDirectory(prefix='fidelity.') as tmp:
        out = os.path.join(tmp, 'decoded.wav')
        cmd = ['ffmpeg', '-nostdin', '-v', 'error', '-i', path, '-vn', '-c:a', 'pcm_f32le']
        if rate:
            cmd += ['-ar', str(rate)]
        try:
            run = subprocess.run(cmd + [out], capture_output=True, text=True)
        except FileNotFoundError:
            raise FidelityError('ffmpeg is needed to read %s and was not found' % path)
        if run.returncode != 0 or not os.path.exists(out):
            raise FidelityError('cannot read %s: %s' % (path, run.stderr.strip() or 'ffmpeg failed'))
        parsed = parse_wav(out)
    if parsed is None:
        raise FidelityError('cannot read %s: ffmpeg wrote no usable WAV' % path)
    return parsed


def load(path, rate=None):
    """(rate, frames x channels); decoded to `rate` when it differs."""
    if not os.path.isfile(path):
        raise FidelityError('no such file: %s' % path)
    parsed = parse_wav(path) if path.lower().endswith('.wav') else None
    if parsed is None or (rate and parsed[0] != rate):
        parsed = decode(path, rate)
    return parsed


def start_loudness(path):
    """ffmpeg measuring a file's integrated loudness, started in the
    background; loudness_of() collects the figure."""
    try:
        return subprocess.Popen(
            ['ffmpeg', '-nostdin', '-nostats', '-hide_banner', '-i', path, '-vn',
             '-af', 'ebur128', '-f', 'null', '-'],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    except FileNotFoundError:
        raise FidelityError('ffmpeg is needed for the loudness and was not found')


def loudness_of(proc, path):
    _, err = proc.communicate()
    found = re.findall(r'^\s*I:\s*(-?[0-9.]+|-inf)\s*LUFS', err, re.M)
    if proc.returncode != 0 or not found:
        raise FidelityError('ffmpeg could not measure the loudness of %s' % path)
    return float(found[-1]) if found[-1] != '-inf' else -70.0


# --- measuring --------------------------------------------------------------

def spectrogram_db(x):
    """Log magnitude (dB, a full-scale sine's peak bin near 0 dB) of
    2048-point Hann frames, hop 512, as float32 [frames, bins]. The signal is
    padded with zeros to whole frames."""
    frames = 1 + max(0, -(-(len(x) - FRAME) // HOP))
    padded = np.zeros((frames - 1) * HOP + FRAME)
    padded[:len(x)] = x
    window = np.hanning(FRAME)
    scale = 2.0 / window.sum()
    out = np.empty((frames, FRAME // 2 + 1), np.float32)
    view = np.lib.stride_tricks.sliding_window_view(padded, FRAME)[::HOP]
    for i in range(0, frames, 2048):
        mag = np.abs(np.fft.rfft(view[i:i + 2048] * window, axis=1)) * scale
        out[i:i + 2048] = 20.0 * np.log10(np.maximum(mag, 1e-12))
    return out


def onset_envelope(x):
    """Rises of the log energy, every 64 frames, of the 1024 frames before:
    high where notes start, whatever the file's level. The window is long
    enough that the waveform's own period does not ripple it; levels more
    than 40 dB below the loudest are held at that floor, so that noise in
    the quiet passages does not count as onsets."""
    blocks = len(x) // ONSET_BLOCK
    if blocks < 2:
        return np.zeros(blocks)
    sq = np.concatenate([[0.0], np.cumsum(x[:blocks * ONSET_BLOCK] ** 2)])
    ends = np.arange(1, blocks + 1) * ONSET_BLOCK
    energy = sq[ends] - sq[np.maximum(ends - ONSET_WINDOW, 0)]
    level = 10.0 * np.log10(energy + 1e-20)
    level = np.maximum(level, level.max() - ONSET_FLOOR_DB)
    return np.maximum(np.diff(level, prepend=level[:1]), 0.0)


def correlate(a, b):
    """c[k] = sum_i a[i] * b[i + k] for k in 0 .. len(b) - len(a)."""
    n = 1 << int(np.ceil(np.log2(len(a) + len(b))))
    c = np.fft.irfft(np.conj(np.fft.rfft(a, n)) * np.fft.rfft(b, n), n)
    return c[:len(b) - len(a) + 1]


def find_lag(ref, cand, rate, max_lag_s):
    """Frames by which the candidate is later than the reference."""
    # Coarse: onset envelopes, to the block.
    er, ec = onset_envelope(ref), onset_envelope(cand)
    if len(er) < 2 or len(ec) < 2 or not er.any() or not ec.any():
        return 0
    max_blocks = max(1, int(max_lag_s * rate / ONSET_BLOCK))
    a = er - er.mean()
    b = np.concatenate([np.zeros(max_blocks), ec - ec.mean(), np.zeros(max_blocks + max(0, len(er) - len(ec)))])
    c = correlate(a, b[:len(a) + 2 * max_blocks])
    coarse = (int(np.argmax(c)) - max_blocks) * ONSET_BLOCK

    # Fine: amplitude envelopes, to the frame, in each window of the
    # reference with onsets enough, and the median of the windows' lags: a
    # few stretches where one render's instrument attacks later (a slower
    # envelope, not a later song) cannot pull the whole file's lag. The
    # search spans several onset blocks either side, since the coarse peak
    # can be a few blocks off.
    span = min(len(ref), FINE_WINDOW_S * rate)
    window_blocks = max(1, span // ONSET_BLOCK)
    starts = np.arange(0, max(1, len(ref) - span + 1), window_blocks * ONSET_BLOCK)
    acc = np.concatenate([[0.0], np.cumsum(er)])
    first = np.minimum(starts // ONSET_BLOCK, len(er))
    sums = acc[np.minimum(first + window_blocks, len(er))] - acc[first]
    if sums.max() > 0:
        order = np.argsort(-sums, kind='stable')
        busy = [starts[i] for i in order[:FINE_WINDOWS] if sums[i] >= FINE_BUSY_SHARE * sums.max()]
    else:
        busy = [starts[0]]
    margin = FINE_MARGIN_BLOCKS * ONSET_BLOCK
    lags = []
    for start in busy:
        r = amplitude_envelope(ref, int(start), span)
        s = amplitude_envelope(cand, int(start) + coarse - margin, span + 2 * margin)
        num = correlate(r, s)
        power = np.concatenate([[0.0], np.cumsum(s * s)])
        norm = np.sqrt(np.maximum(power[span:] - power[:-span], 1e-30))[:len(num)]
        lags.append(coarse - margin + int(np.argmax(num / norm)))
    return sorted(lags)[len(lags) // 2]


def amplitude_envelope(x, start, length):
    """|x| smoothed over 16 frames, for frames start .. start + length
    (zeros outside x), computed with the frames around so that a stretch
    reads the same wherever it is cut."""
    context = 16
    out = shift(np.abs(x), start - context, length + 2 * context)
    return np.convolve(out, np.ones(context) / context, 'same')[context:context + length]


def shift(x, lag, length):
    """out[t] = x[t + lag]: x moved lag frames earlier (a negative lag puts
    zeros before it), cut or padded with zeros to `length`."""
    out = np.zeros(length)
    if lag >= 0:
        part = x[lag:lag + length]
        out[:len(part)] = part
    else:
        part = x[:max(0, length + lag)]
        out[-lag:-lag + len(part)] = part
    return out


def sound_end(x, rate, threshold_dbfs):
    """Seconds to the end of the last frame whose RMS is above the
    threshold; 0 when none is."""
    if len(x) == 0:
        return 0.0
    frames = 1 + max(0, -(-(len(x) - FRAME) // HOP))
    padded = np.zeros((frames - 1) * HOP + FRAME)
    padded[:len(x)] = x
    sq = np.concatenate([[0.0], np.cumsum(padded * padded)])
    starts = np.arange(frames) * HOP
    rms_db = 10.0 * np.log10((sq[starts + FRAME] - sq[starts]) / FRAME + 1e-30)
    loud = np.nonzero(rms_db > threshold_dbfs)[0]
    if len(loud) == 0:
        return 0.0
    return min(len(x), loud[-1] * HOP + FRAME) / rate


def level_and_difference(ref_db, cand_db):
    """(level dB, mean absolute difference dB, share of cells counted)."""
    def floor_of(db):
        return max(float(db.max()) - FLOOR_DB, SILENCE_DB)
    both = (ref_db > floor_of(ref_db)) & (cand_db > floor_of(cand_db))
    level = float(np.median(cand_db[both] - ref_db[both])) if both.any() else 0.0
    matched = cand_db - np.float32(level)
    floor = np.float32(max(float(max(ref_db.max(), matched.max())) - FLOOR_DB, SILENCE_DB))
    counted = (ref_db > floor) | (matched > floor)
    if not counted.any():
        return level, 0.0, 0.0
    diff = np.abs(np.maximum(ref_db, floor) - np.maximum(matched, floor))[counted]
    return level, float(diff.mean()), float(counted.mean())


def write_float_wav(path, samples, rate):
    """A 32-bit float WAV of `samples` [frames, channels]."""
    data = np.ascontiguousarray(samples, dtype='<f4')
    channels = data.shape[1]
    header = struct.pack('<4sI4s4sIHHIIHH4sI', b'RIFF', 36 + data.nbytes, b'WAVE', b'fmt ', 16, 3, channels,
                         rate, rate * 4 * channels, 4 * channels, 32, b'data', data.nbytes)
    try:
        with open(path, 'wb') as f:
            f.write(header)
            f.write(data.tobytes())
    except OSError as e:
        raise FidelityError('cannot write %s: %s' % (path, e.strerror))


def split_cases(ref, cand, lag, rate, cases, folder):
    """Each case of both files as a file of its own in `folder`, to listen
    to side by side: NN-NAME.reference.wav and NN-NAME.candidate.wav, the
    candidate aligned (moved by the lag), both at their own levels."""
    os.makedirs(folder, exist_ok=True)
    length = max(len(ref), len(cand) - lag)
    for i, (start, name, _) in enumerate(cases):
        end = cases[i + 1][0] if i + 1 < len(cases) else length / rate
        a, b = int(round(start * rate)), min(length, int(round(end * rate)))
        if b <= a:
            continue
        stem = '%02d-%s' % (i + 1, re.sub(r'[^A-Za-z0-9_-]+', '_', name))
        for side, x, moved in (('reference', ref, 0), ('candidate', cand, lag)):
            part = np.stack([shift(x[:, ch], moved + a, b - a) for ch in range(x.shape[1])], axis=1)
            write_float_wav(os.path.join(folder, '%s.%s.wav' % (stem, side)), part, rate)


def compare(reference, candidate, max_lag_s=3.0, segments=None, end_dbfs=END_DBFS, split=None):
    """Every figure for one pair, as a dict; with `split` (a folder) and
    `segments`, each case of both files is also written there."""
    jobs = [start_loudness(reference), start_loudness(candidate)]
    try:
        rate, ref = load(reference)
        crate, cand = load(candidate, rate)
        if crate != rate:
            raise FidelityError('%s could not be read at %d Hz' % (candidate, rate))
        ref_m, cand_m = ref.mean(axis=1), cand.mean(axis=1)
        lag = find_lag(ref_m, cand_m, rate, max_lag_s)
        # The longer of the two, once aligned: a tail one file lacks counts.
        length = max(len(ref_m), len(cand_m) - lag)
        aligned = shift(cand_m, lag, length)
        ref_db = spectrogram_db(shift(ref_m, 0, length))
        cand_db = spectrogram_db(aligned)
        level, difference, counted = level_and_difference(ref_db, cand_db)
        result = {
            'reference': reference, 'candidate': candidate, 'rate': rate,
            'lag_frames': lag, 'level_db': level, 'difference_db': difference,
            'cells_counted': counted,
            'length_s': [len(ref_m) / rate, len(cand_m) / rate],
            'end_s': [sound_end(ref_m, rate, end_dbfs), sound_end(cand_m, rate, end_dbfs + level)],
        }
        if segments is not None:
            result['segments'] = compare_segments(ref_db, cand_db, level, rate, segments)
            if split is not None:
                split_cases(ref, cand, lag, rate, segments, split)
        result['loudness_lufs'] = [loudness_of(jobs[0], reference), loudness_of(jobs[1], candidate)]
        return result
    finally:
        for job in jobs:
            if job.poll() is None:
                job.kill()
                job.wait()


def read_segments(path):
    """[(start seconds, name, what)] from a cases file."""
    cases = []
    try:
        with open(path, encoding='utf-8') as f:
            for number, line in enumerate(f, 1):
                line = line.rstrip('\n')
                if not line.strip() or line.lstrip().startswith('#'):
                    continue
                fields = line.split('\t')
                try:
                    start = float(fields[0])
                except ValueError:
                    raise FidelityError('%s:%d: the line must start with a time in seconds' % (path, number))
                name = fields[1] if len(fields) > 1 else '%g s' % start
                cases.append((start, name, fields[2] if len(fields) > 2 else ''))
    except OSError as e:
        raise FidelityError('cannot read %s: %s' % (path, e.strerror))
    cases.sort()
    return cases


def compare_segments(ref_db, cand_db, level, rate, cases):
    """Per case: its difference at the file's level, and its own level
    against the file's (how much louder or quieter the candidate plays it)."""
    out = []
    total = len(ref_db)
    floor = np.float32(max(float(max(ref_db.max(), (cand_db - np.float32(level)).max())) - FLOOR_DB, SILENCE_DB))
    for i, (start, name, what) in enumerate(cases):
        end = cases[i + 1][0] if i + 1 < len(cases) else total * HOP / rate
        a, b = int(round(start * rate / HOP)), min(total, int(round(end * rate / HOP)))
        if b <= a:
            continue
        r = ref_db[a:b]
        c = cand_db[a:b] - np.float32(level)
        counted = (r > floor) | (c > floor)
        diff = np.abs(np.maximum(r, floor) - np.maximum(c, floor))[counted]
        both = (r > floor) & (c > floor)
        out.append({
            'name': name, 'what': what, 'start_s': start, 'end_s': end,
            'difference_db': float(diff.mean()) if diff.size else 0.0,
            'level_db': float(np.median(c[both] - r[both])) if both.any() else 0.0,
        })
    return out


# --- printing ---------------------------------------------------------------

def print_pair(result):
    r = result
    print('lag         %d frames (candidate later than reference)' % r['lag_frames'])
    print('level       %+.2f dB (candidate against reference)' % r['level_db'])
    print('difference  %.3f dB (mean absolute, log-magnitude spectrogram; %.1f%% of cells counted)'
          % (r['difference_db'], 100 * r['cells_counted']))
    lr, lc = r['loudness_lufs']
    print('loudness    %.1f / %.1f LUFS (difference %+.1f LU)' % (lr, lc, lc - lr))
    print('length      %.3f / %.3f s' % tuple(r['length_s']))
    print('end         %.3f / %.3f s (last frame above the end threshold)' % tuple(r['end_s']))
    if 'segments' in r:
        print()
        print('%-6s %9s %9s %9s  %s' % ('case', 'start s', 'diff dB', 'level dB', 'what'))
        for s in r['segments']:
            print('%-6s %9.1f %9.2f %+9.2f  %s' % (s['name'], s['start_s'], s['difference_db'],
                                                  s['level_db'], s['what']))


def audio_files(folder):
    try:
        names = os.listdir(folder)
    except OSError as e:
        raise FidelityError('cannot read folder %s: %s' % (folder, e.strerror))
    return sorted(n for n in names
                  if n.lower().endswith(AUDIO_EXTENSIONS) and os.path.isfile(os.path.join(folder, n)))


def table(pairs, args):
    """Prints the table; returns the exit status."""
    rows, missing = [], []
    for ref_dir, cand_dir in pairs:
        names = audio_files(ref_dir)
        if not names:
            raise FidelityError('no audio files in %s' % ref_dir)
        label = os.path.basename(os.path.normpath(ref_dir)) + '/' if len(pairs) > 1 else ''
        for name in names:
            cand = os.path.join(cand_dir, name)
            if not os.path.isfile(cand):
                missing.append(label + name)
                continue
            rows.append((label + name, compare(os.path.join(ref_dir, name), cand, args.max_lag, end_dbfs=args.end_dbfs)))

    width = max([len(n) for n, _ in rows] + [len(n) for n in missing] + [6])
    print('%-*s %7s %9s %8s %9s %6s %9s %8s %9s %8s' % (
        width, 'file', 'lag', 'level dB', 'diff dB', 'ref LUFS', 'dLU',
        'length s', 'dlen s', 'end s', 'dend s'))
    for name, r in rows:
        lr, lc = r['loudness_lufs']
        print('%-*s %7d %+9.2f %8.3f %9.1f %+6.1f %9.2f %+8.3f %9.2f %+8.3f' % (
            width, name, r['lag_frames'], r['level_db'], r['difference_db'], lr, lc - lr,
            r['length_s'][0], r['length_s'][1] - r['length_s'][0],
            r['end_s'][0], r['end_s'][1] - r['end_s'][0]))
    for name in missing:
        print('%-*s   (no candidate file)' % (width, name))

    status = 1 if missing else 0
    if rows:
        diffs = np.array([r['difference_db'] for _, r in rows])
        loud = np.array([abs(r['loudness_lufs'][1] - r['loudness_lufs'][0]) for _, r in rows])
        median, worst = float(np.median(diffs)), float(diffs.max())
        worst_name = rows[int(np.argmax(diffs))][0]
        print('median %.3f dB, worst %.3f dB (%s) over %d files; loudness within %.1f LU' % (
            median, worst, worst_name, len(rows), loud.max()))
        for value, bound, what in ((median, args.max_median, 'median difference'),
                                   (worst, args.max_worst, 'worst difference'),
                                   (float(loud.max()), args.max_loudness, 'largest loudness difference')):
            if bound is not None and value > bound:
                print('FAIL: %s %.3f above %.3f' % (what, value, bound))
                status = 1
    if missing:
        print('FAIL: %d candidate files missing' % len(missing))
    return status


def main(argv):
    p = argparse.ArgumentParser(
        prog='fidelity.py', description='How closely a candidate render matches a reference render.')
    p.add_argument('paths', nargs='+', metavar='PATH',
                   help='REFERENCE CANDIDATE, or with --table pairs of folders REFDIR CANDDIR')
    p.add_argument('--table', action='store_true', help='compare folders of files of the same names')
    p.add_argument('--json', action='store_true', help='one JSON object per pair instead of text')
    p.add_argument('--segments', metavar='FILE', help='also compare case by case (pairs only)')
    p.add_argument('--split', metavar='DIR',
                   help='with --segments: write each case of both files into DIR, to listen to side by side')
    p.add_argument('--max-lag', type=float, default=3.0, metavar='SECONDS',
                   help='the largest lag searched for, either way (default 3)')
    p.add_argument('--end-dbfs', type=float, default=END_DBFS, metavar='DB',
                   help='the frame RMS where a file\'s sound ends (default -60)')
    p.add_argument('--max-median', type=float, metavar='DB')
    p.add_argument('--max-worst', type=float, metavar='DB')
    p.add_argument('--max-loudness', type=float, metavar='LU')
    args = p.parse_args(argv)
    if len(args.paths) % 2 or (not args.table and len(args.paths) != 2):
        p.error('give REFERENCE CANDIDATE, or --table with pairs of folders')
    if args.table and args.segments:
        p.error('--segments compares one pair, not a table')
    if args.split and not args.segments:
        p.error('--split needs --segments')
    try:
        if args.table:
            pairs = list(zip(args.paths[0::2], args.paths[1::2]))
            return table(pairs, args)
        cases = read_segments(args.segments) if args.segments else None
        result = compare(args.paths[0], args.paths[1], args.max_lag, cases, args.end_dbfs, args.split)
        if args.json:
            print(json.dumps(result))
        else:
            print_pair(result)
        return 0
    except FidelityError as e:
        print('fidelity.py: %s' % e, file=sys.stderr)
        return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
