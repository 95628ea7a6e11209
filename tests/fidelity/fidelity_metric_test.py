"""bench/fidelity.py held to cases whose answers are known, on signals made
here: copies (identical, quieter, delayed, as FLAC), white noise whose
difference follows from probability alone, and other music.

usage: python3 fidelity_metric_test.py PATH/TO/fidelity.py
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest
import wave

import numpy as np

RATE = 44100
FIDELITY = None


def write_wav(path, mono, rate=RATE, bits=24):
    """A stereo PCM WAV of `mono` in both channels."""
    full = (1 << (bits - 1)) - 1
    samples = np.clip(np.round(np.column_stack([mono, mono]) * full), -full - 1, full).astype('<i4')
    if bits == 24:
        data = samples.view(np.uint8).reshape(-1, 4)[:, :3].tobytes()
    else:
        data = samples.astype('<i2').tobytes()
    with wave.open(path, 'wb') as w:
        w.setnchannels(2)
        w.setsampwidth(bits // 8)
        w.setframerate(rate)
        w.writeframes(data)


def music(pitches, rng, harmonics=12, decay=2.5, gap=0.4, lead=0.25, tail=1.5):
    """Notes of a slightly inharmonic tone, one every `gap` seconds, through
    a short noise reverb: a spectrum filled between the partials, as real
    renders have, with silence before and a decaying tail after."""
    n = int(RATE * (lead + gap * len(pitches) + tail))
    x = np.zeros(n)
    for i, f0 in enumerate(pitches):
        start = int(RATE * (lead + i * gap))
        t = np.arange(n - start) / RATE
        tone = sum(np.sin(2 * np.pi * f0 * h * np.sqrt(1 + 0.0004 * h * h) * t + rng.uniform(0, 2 * np.pi)) / h
                   for h in range(1, harmonics + 1))
        x[start:] += tone * np.exp(-decay * t) * np.minimum(1.0, t / 0.005)
    ir_len = int(0.6 * RATE)
    ir = rng.standard_normal(ir_len) * np.exp(-np.arange(ir_len) / RATE * 10) * 0.03
    ir[0] = 1.0
    size = 1 << int(np.ceil(np.log2(n + ir_len)))
    y = np.fft.irfft(np.fft.rfft(x, size) * np.fft.rfft(ir, size), size)[:n]
    return 0.25 * y / np.abs(y).max()


def expected_noise_difference(noise_to_signal, rng):
    """The mean absolute dB difference, after the median level match, that
    independent noise at `noise_to_signal` (amplitude) makes to a white-noise
    spectrogram: every cell of both is a complex Gaussian, so each cell's
    difference is 20 log10 |1 + a z2 / z1|, averaged here over many draws."""
    n = 2_000_000
    z1 = rng.standard_normal(n) + 1j * rng.standard_normal(n)
    z2 = rng.standard_normal(n) + 1j * rng.standard_normal(n)
    d = 20 * np.log10(np.abs(1 + noise_to_signal * z2 / z1))
    return float(np.mean(np.abs(d - np.median(d))))


def fidelity(*args):
    return subprocess.run([sys.executable, FIDELITY] + list(args), capture_output=True, text=True)


def measure(reference, candidate):
    run = fidelity('--json', reference, candidate)
    if run.returncode != 0:
        raise AssertionError('fidelity.py failed (%d): %s' % (run.returncode, run.stderr))
    return json.loads(run.stdout)


class FidelityMetric(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix='fidelity-test.')
        d = cls.dir = cls.tmp.name
        rng = np.random.default_rng(20270104)
        ref = music([262, 330, 392, 523, 440, 349, 294, 262, 330, 392], rng)
        cls.ref_frames = len(ref)
        rms = np.sqrt(np.mean(ref ** 2))
        files = {
            'ref': ref,
            'quiet': ref * 10 ** (-6 / 20),
            'delayed': np.concatenate([np.zeros(300), ref]),
            'early': ref[300:],
            'noise40': ref + rng.standard_normal(len(ref)) * rms * 0.01,
            'noise20': ref + rng.standard_normal(len(ref)) * rms * 0.1,
            'other_instrument': music([262, 330, 392, 523, 440, 349, 294, 262, 330, 392], rng,
                                      harmonics=3, decay=0.8),
            'other_pitches': music([370, 466, 554, 740, 622, 494, 415, 370, 466, 554], rng),
        }
        for name, x in files.items():
            write_wav(os.path.join(d, name + '.wav'), x)
        white = rng.standard_normal(3 * RATE) * 0.05
        write_wav(os.path.join(d, 'white.wav'), white)
        write_wav(os.path.join(d, 'white_noise20.wav'), white + rng.standard_normal(len(white)) * 0.005)
        cls.expected_white20 = expected_noise_difference(0.1, rng)
        # The same song in 16 bits, and as FLAC (read through ffmpeg).
        write_wav(os.path.join(d, 'ref16.wav'), ref, bits=16)
        subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-i', os.path.join(d, 'quiet.wav'),
                        '-c:a', 'flac', os.path.join(d, 'quiet.flac')], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_copies_measure_as_the_same_once_aligned_and_matched(self):
        # (candidate, lag, level dB, loudness difference LU)
        cases = [
            ('ref.wav', 0, 0.0, 0.0),
            ('quiet.wav', 0, -6.0, -6.0),
            ('quiet.flac', 0, -6.0, -6.0),
            ('delayed.wav', 300, 0.0, 0.0),
            ('early.wav', -300, 0.0, 0.0),
        ]
        for name, lag, level, loudness in cases:
            with self.subTest(candidate=name):
                r = measure(self.path('ref.wav'), self.path(name))
                self.assertEqual(r['lag_frames'], lag)
                self.assertAlmostEqual(r['level_db'], level, delta=0.01)
                # A shifted copy starts or ends with a few hundred frames that
                # the reference lacks: a sliver of the cells, not the mean.
                self.assertLess(r['difference_db'], 0.02 if lag == 0 else 0.1)
                lufs = r['loudness_lufs']
                self.assertAlmostEqual(lufs[1] - lufs[0], loudness, delta=0.15)

    def test_one_busy_stretch_attacking_early_leaves_the_song_aligned(self):
        # Eight seconds of quick notes that the candidate plays 200 frames
        # early (an instrument whose attack is quicker there), then sixteen
        # seconds of slower notes in time: the song as a whole is aligned
        # at lag 0, however many onsets the early stretch holds.
        rng = np.random.default_rng(7)
        pitches = [262, 330, 392, 523, 440, 349, 294, 262]
        busy = music(pitches * 8, rng, gap=0.12, tail=0.3)
        calm = music(pitches * 4, rng, gap=0.5)
        write_wav(self.path('busy-ref.wav'), np.concatenate([busy, calm]))
        write_wav(self.path('busy-cand.wav'), np.concatenate([busy[200:], np.zeros(200), calm]))
        r = measure(self.path('busy-ref.wav'), self.path('busy-cand.wav'))
        self.assertEqual(r['lag_frames'], 0)
        self.assertLess(r['difference_db'], 1.0)

    def test_lengths_and_ends_are_each_files_own(self):
        r = measure(self.path('ref.wav'), self.path('delayed.wav'))
        self.assertAlmostEqual(r['length_s'][0], self.ref_frames / RATE, places=6)
        self.assertAlmostEqual(r['length_s'][1], (self.ref_frames + 300) / RATE, places=6)
        # The song's reverb tail decays below -60 dBFS before the file ends.
        self.assertLess(r['end_s'][0], r['length_s'][0] - 0.1)
        self.assertGreater(r['end_s'][0], 4.0)
        self.assertAlmostEqual(r['end_s'][1] - r['end_s'][0], 300 / RATE, delta=512 / RATE)
        # A quieter copy ends at the same place: its threshold follows its level.
        q = measure(self.path('ref.wav'), self.path('quiet.wav'))
        self.assertAlmostEqual(q['end_s'][1], q['end_s'][0], delta=512 / RATE)
        # A higher threshold is crossed earlier in the decaying tail.
        run = fidelity('--json', '--end-dbfs', '-40', self.path('ref.wav'), self.path('quiet.wav'))
        self.assertEqual(run.returncode, 0, run.stderr)
        louder = json.loads(run.stdout)
        self.assertLess(louder['end_s'][0], q['end_s'][0] - 0.1)
        self.assertAlmostEqual(louder['end_s'][1], louder['end_s'][0], delta=512 / RATE)

    def test_sixteen_bits_add_only_their_quantisation_near_the_floor(self):
        r = measure(self.path('ref.wav'), self.path('ref16.wav'))
        self.assertEqual(r['lag_frames'], 0)
        self.assertAlmostEqual(r['level_db'], 0.0, delta=0.01)
        self.assertLess(r['difference_db'], 0.5)

    def test_white_noise_difference_follows_from_the_statistics(self):
        r = measure(self.path('white.wav'), self.path('white_noise20.wav'))
        self.assertAlmostEqual(r['difference_db'], self.expected_white20, delta=0.05)
        self.assertAlmostEqual(r['level_db'], 0.04, delta=0.03)

    def test_noise_and_other_music_differ_in_order(self):
        d = {name: measure(self.path('ref.wav'), self.path(name + '.wav'))['difference_db']
             for name in ('noise40', 'noise20', 'other_instrument', 'other_pitches')}
        # Noise fills the silence and the empty bands of a tonal song, so even
        # noise 40 dB down is several dB; 20 dB more noise is more still.
        self.assertGreater(d['noise40'], 1.0)
        self.assertGreater(d['noise20'], d['noise40'] + 3.0)
        self.assertLess(d['noise20'], 60.0)
        for name in ('other_instrument', 'other_pitches'):
            self.assertGreater(d[name], 10.0, name)

    def test_table_prints_each_file_and_holds_the_bounds(self):
        ref_dir, cand_dir = self.path('table-ref'), self.path('table-cand')
        os.makedirs(ref_dir)
        os.makedirs(cand_dir)
        for name, cand in (('a.wav', 'ref.wav'), ('b.wav', 'quiet.wav'), ('c.wav', 'other_pitches.wav')):
            os.link(self.path('ref.wav'), os.path.join(ref_dir, name))
            os.link(self.path(cand), os.path.join(cand_dir, name))
        # The median is b's ~0 dB, the worst c's: bounds on either side.
        run = fidelity('--table', ref_dir, cand_dir, '--max-median', '1', '--max-worst', '90')
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = run.stdout.splitlines()
        for name in ('a.wav', 'b.wav', 'c.wav'):
            self.assertTrue(any(line.startswith(name) for line in lines), run.stdout)
        summary = [line for line in lines if line.startswith('median ')]
        self.assertEqual(len(summary), 1, run.stdout)
        self.assertIn('(c.wav)', summary[0])

        self.assertEqual(fidelity('--table', ref_dir, cand_dir, '--max-worst', '2').returncode, 1)
        self.assertEqual(fidelity('--table', ref_dir, cand_dir, '--max-loudness', '0.5').returncode, 1)
        os.unlink(os.path.join(cand_dir, 'c.wav'))
        missing = fidelity('--table', ref_dir, cand_dir)
        self.assertEqual(missing.returncode, 1)
        self.assertIn('no candidate file', missing.stdout)

    def test_segments_compare_case_by_case(self):
        cases = self.path('cases.tsv')
        with open(cases, 'w') as f:
            f.write('# start\tname\twhat\n0\tfirst\tthe first notes\n2.25\tsecond\tthe rest\n')
        # The second half of the candidate is 12 dB quieter; the level of the
        # whole file follows the larger share of cells.
        ref = music([262, 330, 392, 523, 440, 349, 294, 262, 330, 392], np.random.default_rng(5))
        half = int(2.25 * RATE)
        cand = ref.copy()
        cand[half:] *= 10 ** (-12 / 20)
        write_wav(self.path('seg-ref.wav'), ref)
        write_wav(self.path('seg-cand.wav'), cand)
        run = fidelity('--json', '--segments', cases, self.path('seg-ref.wav'), self.path('seg-cand.wav'))
        self.assertEqual(run.returncode, 0, run.stderr)
        segments = json.loads(run.stdout)['segments']
        self.assertEqual([s['name'] for s in segments], ['first', 'second'])
        self.assertAlmostEqual(segments[1]['level_db'] - segments[0]['level_db'], -12.0, delta=1.0)

        # Each case of both files on its own, the candidate aligned: a copy
        # 300 frames late gives back the reference's samples.
        split = self.path('split')
        run = fidelity('--segments', cases, '--split', split, self.path('ref.wav'), self.path('delayed.wav'))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(sorted(os.listdir(split)), ['01-first.candidate.wav', '01-first.reference.wav',
                                                      '02-second.candidate.wav', '02-second.reference.wav'])
        with wave.open(self.path('ref.wav')) as w:
            full = np.frombuffer(w.readframes(w.getnframes()), dtype=np.uint8)
        ref = (full.reshape(-1, 3)[:, 0].astype(np.int32) | (full.reshape(-1, 3)[:, 1].astype(np.int32) << 8)
               | (full.reshape(-1, 3)[:, 2].astype(np.int8).astype(np.int32) << 16))[0::2] / float((1 << 23) - 1)
        for name, start, end in (('01-first', 0, half), ('02-second', half, self.ref_frames)):
            for side in ('reference', 'candidate'):
                with open(os.path.join(split, '%s.%s.wav' % (name, side)), 'rb') as f:
                    data = f.read()
                self.assertEqual(data[20:22], b'\x03\x00', 'a float WAV')
                x = np.frombuffer(data[44:], dtype='<f4').reshape(-1, 2)
                self.assertEqual(len(x), end - start, name)
                np.testing.assert_allclose(x[:, 0], ref[start:end], atol=1e-6, err_msg='%s %s' % (name, side))
        self.assertEqual(fidelity('--split', split, self.path('ref.wav'), self.path('ref.wav')).returncode, 2)

    def test_silence_has_no_level_to_match(self):
        write_wav(self.path('silence.wav'), np.zeros(2 * RATE))
        write_wav(self.path('empty.wav'), np.zeros(0))
        for silent in ('silence.wav', 'empty.wav'):
            with self.subTest(reference=silent):
                r = measure(self.path(silent), self.path('ref.wav'))
                self.assertEqual(r['level_db'], 0.0)
                self.assertGreater(r['difference_db'], 20.0)
                self.assertEqual(r['end_s'][0], 0.0)
                self.assertGreater(r['end_s'][1], 4.0)
        r = measure(self.path('silence.wav'), self.path('empty.wav'))
        self.assertEqual((r['level_db'], r['difference_db']), (0.0, 0.0))
        self.assertEqual(r['length_s'], [2.0, 0.0])

    def test_unreadable_input_is_named(self):
        with open(self.path('junk.wav'), 'wb') as f:
            f.write(b'not audio at all')
        for path in (self.path('junk.wav'), self.path('absent.wav')):
            with self.subTest(path=path):
                run = fidelity(self.path('ref.wav'), path)
                self.assertEqual(run.returncode, 2)
                self.assertIn(os.path.basename(path), run.stderr)
        self.assertEqual(fidelity(self.path('ref.wav')).returncode, 2)


if __name__ == '__main__':
    FIDELITY = sys.argv.pop(1)
    unittest.main(verbosity=2)
