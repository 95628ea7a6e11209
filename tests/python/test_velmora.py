"""The Python module against the converter it shares its render core with.

Run by ctest with Debian's python3, the built package first on PYTHONPATH,
VELMORA_CONVERT naming the converter of the same build and VELMORA_MIDI the
folder of real MIDI files."""

import concurrent.futures
import csv
import hashlib
import io
import multiprocessing
import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import numpy as np

import velmora
from wavefile import read_wave

CONVERT = os.environ["VELMORA_CONVERT"]
MIDI = os.environ["VELMORA_MIDI"]
KARAOKE = os.path.join(MIDI, "jazzsoft__test-karaoke-kar.mid")
DRUM_PART = os.path.join(MIDI, "jazzsoft__test-sysex-gs-40-1x-15-drum-part-change.mid")
SCALE = os.path.join(MIDI, "jazzsoft__test-c-major-scale.mid")
PERCUSSION = os.path.join(MIDI, "jazzsoft__test-all-gm-percussion.mid")


def convert(source, folder, *options):
    """What velmora-convert writes as a 24-bit WAV for `options`: (samples, rate, folder's target)."""
    target = os.path.join(folder, "target.wav")
    run = subprocess.run([CONVERT, "-q", "--bits", "24", *options, "-o", target, source],
                         capture_output=True, text=True)
    if run.returncode != 0:
        raise AssertionError(f"velmora-convert failed: {run.stderr}")
    samples, bits, rate = read_wave(target)
    assert bits == 24
    return samples, rate, target


def as_pcm24(audio):
    """The floats as a 24-bit WAV holds them (codec::pcmSample)."""
    return np.rint(np.clip(audio, -1.0, 1.0) * 8388607.0).astype(np.int64)


def render_in_worker(path):
    return velmora.render(path, loudness=None).audio


class Shapes(unittest.TestCase):
    def test_audio_is_float32_channels_by_frames(self):
        for rate, channels in ((44100, 2), (22050, 1), (48000, 2)):
            with self.subTest(rate=rate, channels=channels):
                song = velmora.render(SCALE, rate=rate, channels=channels)
                self.assertEqual(song.audio.dtype, np.float32)
                self.assertEqual(song.audio.ndim, 2)
                self.assertEqual(song.audio.shape[0], channels)
                self.assertTrue(song.audio.flags["C_CONTIGUOUS"])
                self.assertEqual(song.rate, rate)
                self.assertGreater(song.frames, rate)  # the scale plays for seconds
                self.assertGreater(np.abs(song.audio).max(), 0.01)
                self.assertEqual(song.stems, {})

    def test_paths_bytes_and_file_objects_render_alike(self):
        with open(SCALE, "rb") as f:
            data = f.read()
        expected = velmora.render(SCALE).audio
        import pathlib
        with open(SCALE, "rb") as opened:
            for source in (pathlib.Path(SCALE), data, bytearray(data), io.BytesIO(data), opened):
                with self.subTest(source=type(source).__name__):
                    np.testing.assert_array_equal(velmora.render(source).audio, expected)

    def test_a_file_whose_name_starts_with_a_dash_is_a_file(self):
        expected = velmora.render(SCALE).audio
        with tempfile.TemporaryDirectory() as folder:
            with open(SCALE, "rb") as f, open(os.path.join(folder, "-scale.mid"), "wb") as copy:
                copy.write(f.read())
            here = os.getcwd()
            os.chdir(folder)
            try:
                np.testing.assert_array_equal(velmora.render("-scale.mid").audio, expected)
            finally:
                os.chdir(here)

    def test_normalised_renders_report_their_loudness_and_plain_ones_none(self):
        song = velmora.render(KARAOKE, loudness=-20.0)
        self.assertAlmostEqual(song.loudness, -20.0, delta=0.3)
        self.assertLessEqual(song.true_peak, -1.0)
        self.assertIsNotNone(song.gain)
        plain = velmora.render(KARAOKE, loudness=None)
        self.assertIsNone(plain.loudness)
        self.assertIsNone(plain.true_peak)
        self.assertEqual(plain.songs[0].title, song.songs[0].title)


class Warnings(unittest.TestCase):
    def test_warnings_name_the_file_as_the_caller_gave_it(self):
        with open(SCALE, "rb") as f:
            data = f.read()
        for source, name in ((SCALE, SCALE), (data, "<bytes>")):
            with self.subTest(name=name):
                song = velmora.render(source, loops=2)  # the scale marks no loop
                warnings = [w for w in song.warnings if w.kind == "no-loop"]
                self.assertEqual(len(warnings), 1, song.warnings)
                self.assertEqual(warnings[0].file, name)
                self.assertNotIn("velmora-arrays", warnings[0].text)


class SameAsTheConverter(unittest.TestCase):
    # Python's arguments, and the converter's options for the same render.
    CASES = [
        (KARAOKE, {}, ["--rate", "44100", "--channels", "2"]),
        (KARAOKE, {"loudness": None, "level": 80}, ["--rate", "44100", "--channels", "2", "--loudness", "off",
                                                   "--level", "80"]),
        (DRUM_PART, {"rate": 22050, "channels": 1, "transpose": -3, "tempo": 1.5, "loudness": -23.0},
         ["--rate", "22050", "--channels", "1", "--transpose", "-3", "--tempo", "1.5", "--loudness", "-23"]),
        (SCALE, {"rate": 32000, "reverb": "off", "chorus": 0.5, "trim_start": True},
         ["--rate", "32000", "--channels", "2", "--reverb", "off", "--chorus", "0.5", "--trim-start"]),
        (DRUM_PART, {"stems": True}, ["--rate", "44100", "--channels", "2", "--stems"]),
        (KARAOKE, {"loops": 2, "fade": 3.0, "dry": True, "rate": 24000},
         ["--rate", "24000", "--channels", "2", "--loops", "2", "--fade", "3", "--dry"]),
    ]

    def test_the_audio_is_the_converters_to_the_last_bit_of_its_wav(self):
        for source, arguments, options in self.CASES:
            with self.subTest(source=os.path.basename(source), arguments=arguments), \
                    tempfile.TemporaryDirectory() as folder:
                song = velmora.render(source, **arguments)
                samples, rate, target = convert(source, folder, *options)
                self.assertEqual(song.rate, rate)
                self.assertEqual(song.audio.shape, samples.shape)
                np.testing.assert_array_equal(as_pcm24(song.audio), samples)
                if arguments.get("stems"):
                    stems = sorted(os.path.splitext(name)[0] for name in os.listdir(target + ".stems"))
                    self.assertEqual(sorted(song.stems), stems)
                    for name in stems:
                        stem, _, _ = read_wave(os.path.join(target + ".stems", name + ".wav"))
                        np.testing.assert_array_equal(as_pcm24(song.stems[name]), stem, err_msg=name)

    def test_the_notes_are_the_converters_rows(self):
        with tempfile.TemporaryDirectory() as folder:
            song = velmora.render(DRUM_PART, stems=True)
            _, _, target = convert(DRUM_PART, folder, "--rate", "44100", "--stems", "--notes")
            with open(target + ".notes.csv", newline="") as f:
                rows = list(csv.DictReader(f))
        self.assertEqual(len(song.notes), len(rows))
        self.assertGreaterEqual(len(rows), 5)
        for note, row in zip(song.notes, rows):
            self.assertEqual(note["stem"], os.path.splitext(row["stem"])[0])
            for field in ("channel", "program", "bank", "pitch", "velocity", "onset_frame", "offset_frame"):
                self.assertEqual(int(note[field]), int(row[field]), field)
            self.assertEqual(bool(note["is_drum"]), row["is_drum"] == "1")
        self.assertTrue(set(song.notes["stem"]) <= set(song.stems))
        self.assertTrue(np.all(song.notes["onset_frame"] <= song.notes["offset_frame"]))
        self.assertLessEqual(song.notes["offset_frame"].max(), song.frames)
        self.assertTrue(np.any(song.notes["is_drum"]))
        self.assertIsNone(velmora.render(DRUM_PART, notes=False).notes)
        self.assertEqual(set(velmora.render(DRUM_PART).notes["stem"]), {""})


class Stems(unittest.TestCase):
    def test_stems_add_up_to_the_mix_normalised_or_not(self):
        # Two stems: normalised, loud enough for the limiter to hold the
        # mix's peaks at -10 LUFS, plain, and plain at the loudest level.
        cases = [(DRUM_PART, {}), (DRUM_PART, {"loudness": -10.0}), (DRUM_PART, {"loudness": None}),
                 (DRUM_PART, {"loudness": None, "level": 255})]
        for source, arguments in cases:
            with self.subTest(source=os.path.basename(source), arguments=arguments):
                song = velmora.render(source, stems=True, **arguments)
                self.assertEqual(len(song.stems), 2)
                for stem in song.stems.values():
                    self.assertEqual(stem.shape, song.audio.shape)
                    self.assertEqual(stem.dtype, np.float32)
                error = sum(song.stems.values()) - song.audio
                self.assertLessEqual((error ** 2).sum(), 1e-8 * (song.audio ** 2).sum())  # -80 dB


class Errors(unittest.TestCase):
    BAD_VALUES = [
        ({"rate": 5}, '--rate: "5" is not a sample rate 8000 to 192000 Hz'),
        ({"channels": 3}, '--channels: "3" is not 1 (mono) or 2 (stereo)'),
        ({"loudness": 3.0}, '--loudness: "3.0" is neither "off" nor a loudness -70 to 0 LUFS'),
        ({"level": 300}, '--level: "300" is not a level 0 to 255'),
        ({"transpose": 1.5}, '--transpose: "1.5" is not a whole number of semitones -24 to 24'),
        ({"tempo": 9}, '--tempo: "9" is not a tempo factor 0.25 to 4'),
        ({"reverb": 2}, '--reverb: "2" is neither "off" nor a level 0 to 1'),
        ({"fade": 2.0}, "--fade: a song fades out only after its loops: give --loops N too"),
        ({"loops": 0}, '--loops: "0" is not a number of loops 1 to 100'),
        ({"chorus": 0.5, "dry": True}, "--chorus and --dry: --dry turns both effects off, give one or the other"),
        ({"max_length": "soon"}, '--max-length: "soon" is not a length such as 90s, 20m, 1h30m or 1:30:00'),
        ({"soundfont": "/nonexistent.sf2"}, "--soundfont: /nonexistent.sf2: no such file"),
        ({"synth": "nope"}, "synth: 'nope' is not a synthesizer (fluidsynth, velmora)"),
    ]

    def test_bad_values_raise_with_the_converters_messages(self):
        for arguments, message in self.BAD_VALUES:
            with self.subTest(arguments=arguments):
                with self.assertRaises(velmora.ValueError) as raised:
                    velmora.render(SCALE, **arguments)
                self.assertEqual(str(raised.exception), message)
                self.assertIsInstance(raised.exception, ValueError)
                self.assertIsInstance(raised.exception, velmora.Error)

    def test_what_is_no_midi_file_raises_a_midi_error_naming_it(self):
        with tempfile.NamedTemporaryFile(suffix=".mid") as text:
            text.write(b"plain text, no MIDI")
            text.flush()
            cases = [(b"plain text", "<bytes>: not a MIDI file"), (text.name, text.name + ": not a MIDI file"),
                     ("/nonexistent.mid", "/nonexistent.mid")]
            for source, start in cases:
                with self.subTest(source=source):
                    with self.assertRaises(velmora.MidiError) as raised:
                        velmora.render(source)
                    self.assertTrue(str(raised.exception).startswith(start), str(raised.exception))

    def test_a_soundfont_that_does_not_load_raises_a_soundfont_error(self):
        with tempfile.NamedTemporaryFile(suffix=".sf2") as bad:
            bad.write(b"RIFF\x04\x00\x00\x00sfbk")
            bad.flush()
            with self.assertRaises(velmora.SoundFontError) as raised:
                velmora.render(SCALE, soundfont=bad.name)
            self.assertTrue(str(raised.exception).startswith("--soundfont: " + bad.name + ": "))

    def test_a_song_longer_than_allowed_is_refused_before_rendering(self):
        with self.assertRaises(velmora.Error) as raised:
            velmora.render(KARAOKE, max_length=1)
        self.assertIn("longer than the 0:01 allowed", str(raised.exception))

    def test_no_midi_at_all_is_a_type_error(self):
        with self.assertRaises(TypeError):
            velmora.render(42)


class InParallel(unittest.TestCase):
    SOURCES = [KARAOKE, DRUM_PART, SCALE, PERCUSSION]

    def test_threads_side_by_side_give_what_one_after_the_other_gives(self):
        alone = [velmora.render(source, stems=True).audio for source in self.SOURCES]
        with concurrent.futures.ThreadPoolExecutor(len(self.SOURCES)) as pool:
            together = list(pool.map(lambda source: velmora.render(source, stems=True).audio, self.SOURCES * 2))
        for i, audio in enumerate(together):
            np.testing.assert_array_equal(audio, alone[i % len(self.SOURCES)])

    def test_the_gil_is_free_while_a_render_runs(self):
        # This thread runs Python code in the middle of another's render: a
        # render that held the GIL would leave it no turn there.
        span = []

        def work():
            span.append(time.monotonic())
            velmora.render(KARAOKE, stems=True)
            span.append(time.monotonic())

        stamps = []
        worker = threading.Thread(target=work)
        worker.start()
        while worker.is_alive():
            stamps.append(time.monotonic())
        worker.join()
        start, end = span
        quarter = (end - start) / 4
        self.assertTrue(any(start + quarter < stamp < end - quarter for stamp in stamps))

    def test_forked_and_spawned_workers_render_as_this_process_does(self):
        expected = [velmora.render(source, loudness=None).audio for source in self.SOURCES[:2]]
        for method in ("fork", "spawn"):
            with self.subTest(method=method):
                with multiprocessing.get_context(method).Pool(2) as pool:
                    got = pool.map(render_in_worker, self.SOURCES[:2])
                for audio, want in zip(got, expected):
                    np.testing.assert_array_equal(audio, want)


class WithoutFluidSynth(unittest.TestCase):
    # FluidSynth is loaded once per process, when first chosen: a process of
    # its own stands in for a machine without it, VELMORA_FLUIDSYNTH_LIBRARY
    # naming a file that is not there.
    SCRIPT = """
import hashlib, sys, velmora
song = velmora.render(sys.argv[1], synth="velmora")
print(song.audio.shape[0], song.frames, hashlib.sha256(song.audio.tobytes()).hexdigest())
try:
    velmora.render(sys.argv[1], synth="fluidsynth")
    print("rendered with FluidSynth")
except velmora.Error as error:
    print(type(error).__name__, error)
"""

    def test_our_engine_renders_as_anywhere_and_fluidsynth_raises_saying_what_to_install(self):
        environment = dict(os.environ, VELMORA_FLUIDSYNTH_LIBRARY="/nonexistent/libfluidsynth.so.3")
        run = subprocess.run([sys.executable, "-c", self.SCRIPT, SCALE], env=environment, capture_output=True,
                             text=True, timeout=300)
        self.assertEqual(run.returncode, 0, run.stderr)
        rendered, refused = run.stdout.splitlines()
        here = velmora.render(SCALE, synth="velmora")
        self.assertGreater(here.frames, 0)
        digest = hashlib.sha256(here.audio.tobytes()).hexdigest()
        self.assertEqual(rendered, f"{here.audio.shape[0]} {here.frames} {digest}", "the same samples")
        self.assertTrue(refused.startswith("Error FluidSynth (/nonexistent/libfluidsynth.so.3) is not installed"),
                        refused)
        self.assertIn("libfluidsynth3", refused)


if __name__ == "__main__":
    unittest.main()
