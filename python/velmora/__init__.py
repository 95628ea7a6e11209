"""Render MIDI files to NumPy arrays with Velmora's synthesizer.

    >>> import velmora
    >>> song = velmora.render("song.mid")
    >>> song.audio.shape, song.audio.dtype, song.rate
    ((2, 5292000), dtype('float32'), 44100)

Each call renders in this process, on the calling thread, with the GIL
released: threads render side by side, and the SoundFont is loaded once per
process. The audio is what ``velmora-convert`` writes for the same options,
sample for sample: both go through the same render core, normalisation and
limiter included. Errors raise subclasses of :class:`velmora.Error` with the
converter's messages.
"""

from __future__ import annotations

import csv
import io
import os
from typing import IO, Dict, List, NamedTuple, Optional, Union

import numpy as np

from ._velmora import Error, MidiError, SoundFontError, ValueError, __version__
from ._velmora import render as _render

__all__ = ["render", "Render", "Song", "Warning", "Error", "MidiError", "SoundFontError", "ValueError", "SYNTHS",
           "NOTE_FIELDS"]

#: The synthesizers ``render(synth=...)`` takes; ``None`` is the first.
SYNTHS = ("fluidsynth", "velmora")

MidiSource = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, IO[bytes]]


class Song(NamedTuple):
    """A song of the render: its title (the file's name when it has none) and copyright."""

    title: str
    copyright: str


class Warning(NamedTuple):  # noqa: A001 - the converter's word for it
    """Something to know about a render that was made anyway.

    ``kind`` is a stable word to select on ("loudness", "true-peak", "damage",
    "cut", "no-loop"...), ``text`` the converter's line, ``file`` the MIDI
    file it concerns (empty when none) and ``offset`` the byte there, if any.
    """

    kind: str
    text: str
    file: str
    offset: Optional[int]


class Render:
    """What :func:`render` returns.

    Attributes:
        audio: float32 array shaped ``(channels, frames)``, C-contiguous.
        rate: frames per second.
        stems: one array like ``audio`` per MIDI channel that plays notes,
            keyed "01-acoustic-grand-piano", "10-drums"...; empty unless
            ``stems=True``. They add up to ``audio`` (to float rounding): each
            gets the mix's gain and follows its limiter.
        notes: one row per note as it sounds in ``audio`` (a NumPy
            structured array, see NOTE_FIELDS), in order of onset; None with
            ``notes=False``. ``stem`` names the note's key in ``stems`` (empty
            without stems); onsets and offsets are frames of ``audio`` and
            seconds; the offset is the note's release (a pedal's included).
        songs: the songs rendered, one per MIDI file.
        warnings: what the converter would print beside its line.
        loudness: integrated loudness of ``audio`` in LUFS (normalised renders; else None).
        true_peak: its true peak in dBTP (normalised renders; else None).
        gain: the gain in dB that brought it there (normalised renders; else None).
    """

    __slots__ = ("audio", "rate", "stems", "notes", "songs", "warnings", "loudness", "true_peak", "gain")

    def __init__(self, audio: np.ndarray, rate: int, stems: Dict[str, np.ndarray], notes: Optional[np.ndarray],
                 songs: List[Song], warnings: List[Warning], loudness: Optional[float], true_peak: Optional[float],
                 gain: Optional[float]) -> None:
        self.audio = audio
        self.rate = rate
        self.stems = stems
        self.notes = notes
        self.songs = songs
        self.warnings = warnings
        self.loudness = loudness
        self.true_peak = true_peak
        self.gain = gain

    @property
    def channels(self) -> int:
        """Rows of ``audio``: 1 or 2."""
        return int(self.audio.shape[0])

    @property
    def frames(self) -> int:
        """Columns of ``audio``."""
        return int(self.audio.shape[1])

    @property
    def seconds(self) -> float:
        """Length of ``audio`` in seconds."""
        return self.frames / self.rate

    def __repr__(self) -> str:
        loudness = "" if self.loudness is None else f", loudness={self.loudness:.1f} LUFS"
        return (f"<velmora.Render {self.channels}x{self.frames} at {self.rate} Hz ({self.seconds:.2f} s)"
                f"{loudness}, {len(self.stems)} stems, {len(self.warnings)} warnings>")


#: The fields of ``Render.notes``, as the converter's --notes file has its columns.
NOTE_FIELDS = (
    ("stem", object), ("channel", np.int16), ("program", np.int16), ("bank", np.int16), ("is_drum", np.bool_),
    ("pitch", np.int16), ("velocity", np.int16), ("onset_s", np.float64), ("offset_s", np.float64),
    ("onset_frame", np.int64), ("offset_frame", np.int64),
)


def _note_rows(text: bytes, stems: bool) -> np.ndarray:
    """The converter's notes file as a structured array; stems named as ``Render.stems`` keys them."""
    reader = csv.reader(io.StringIO(text.decode("utf-8"), newline=""))
    header = next(reader)
    names = [name for name, _ in NOTE_FIELDS]
    if header != names:
        raise Error(f"the notes file has the columns {header}, not {names}")
    rows = []
    for row in reader:
        stem = os.path.splitext(row[0])[0] if stems else ""
        rows.append((stem, int(row[1]), int(row[2]), int(row[3]), row[4] in ("1", "true"), int(row[5]),
                     int(row[6]), float(row[7]), float(row[8]), int(row[9]), int(row[10])))
    return np.array(rows, dtype=list(NOTE_FIELDS))


def _number(value: object) -> str:
    """A number as the converter's command line writes it; anything else as text, for its message."""
    if isinstance(value, bool):
        return str(value)
    if isinstance(value, float):
        return repr(value)
    return str(value)


def _source(midi: MidiSource):
    """(path, bytes, name) for a path, bytes or a binary file object."""
    if isinstance(midi, (str, os.PathLike)):
        path = os.fspath(midi)
        if isinstance(path, bytes):
            path = os.fsdecode(path)
        return path, None, path
    if isinstance(midi, (bytes, bytearray, memoryview)):
        return None, bytes(midi), "<bytes>"
    read = getattr(midi, "read", None)
    if callable(read):
        data = read()
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise ValueError(f"midi: the file object gives {type(data).__name__}, not bytes: open it with 'rb'")
        name = getattr(midi, "name", None)
        return None, bytes(data), name if isinstance(name, str) else "<file>"
    raise TypeError(f"midi: a path, bytes or a binary file object, not {type(midi).__name__}")


def render(midi: MidiSource, *, soundfont: Union[None, str, "os.PathLike[str]"] = None, rate: int = 44100,
           channels: int = 2, loudness: Optional[float] = -16.0, level: int = 50, stems: bool = False,
           notes: bool = True, loops: Optional[int] = None, fade: float = 8.0, transpose: int = 0, tempo: float = 1.0,
           reverb: Union[None, float, str] = None, chorus: Union[None, float, str] = None, dry: bool = False,
           trim_start: bool = False, max_length: Union[None, float, str] = None,
           synth: Optional[str] = None) -> Render:
    """Render one MIDI file to a float32 array shaped ``(channels, frames)``.

    Args:
        midi: a path (str or os.PathLike), the file's bytes, or a binary file
            object (read to its end).
        soundfont: the General MIDI SoundFont (SF2 or SF3); by default the one
            VELMORA_SOUNDFONT names, else the system's.
        rate: sample rate, 8000 to 192000.
        channels: 1 (mono) or 2 (stereo).
        loudness: integrated loudness to bring the audio to, -70 to 0 LUFS,
            with its true peak at most -1 dBTP; None leaves the level alone
            (``level`` sets it).
        level: the synthesizer's output level 0 to 255, with ``loudness=None``.
        stems: also render one array per MIDI channel that plays notes.
        notes: also give the notes as they sound, one row each (Render.notes).
        loops: play each song's loop section this many times in all (1 to
            100), then fade out over ``fade`` seconds (0 to 60).
        transpose: semitones, -24 to 24 (the drums stay).
        tempo: play this many times as fast, 0.25 to 4.
        reverb, chorus: "off" or a level 0 to 1 (default: the usual level).
        dry: no reverb and no chorus.
        trim_start: leave out the silence before the first note.
        max_length: refuse a song longer than this: seconds, or a length such
            as "90s", "20m", "1h30m", "1:30:00".
        synth: the synthesizer, one of SYNTHS; None for the converter's
            default (VELMORA_SYNTH, else fluidsynth).

    Raises:
        velmora.ValueError: a value the converter refuses (its message names
            the option, "--rate: ..."); also a builtin ValueError.
        velmora.MidiError: a file that is no MIDI file, or has no notes.
        velmora.SoundFontError: a SoundFont that cannot be read, or none at all.
        velmora.Error: any other failure (a song longer than max_length...).
    """
    if synth is not None and synth not in SYNTHS:
        raise ValueError(f"synth: {synth!r} is not a synthesizer ({', '.join(SYNTHS)})")
    path, data, name = _source(midi)
    arguments = [f"--rate={_number(rate)}", f"--channels={_number(channels)}"]
    if soundfont is not None:
        arguments.append(f"--soundfont={os.fsdecode(os.fspath(soundfont))}")
    if synth is not None:
        arguments.append(f"--synth={synth}")
    arguments.append("--loudness=off" if loudness is None else f"--loudness={_number(loudness)}")
    if level != 50 or isinstance(level, bool):
        arguments.append(f"--level={_number(level)}")
    if stems:
        arguments.append("--stems")
    if notes:
        arguments.append("--notes")
    if loops is not None:
        arguments.append(f"--loops={_number(loops)}")
    if loops is not None or fade != 8.0:
        arguments.append(f"--fade={_number(fade)}")
    if transpose != 0 or isinstance(transpose, bool):
        arguments.append(f"--transpose={_number(transpose)}")
    if tempo != 1.0 or isinstance(tempo, bool):
        arguments.append(f"--tempo={_number(tempo)}")
    if reverb is not None:
        arguments.append(f"--reverb={_number(reverb)}")
    if chorus is not None:
        arguments.append(f"--chorus={_number(chorus)}")
    if dry:
        arguments.append("--dry")
    if trim_start:
        arguments.append("--trim-start")
    if max_length is not None:
        arguments.append(f"--max-length={_number(max_length)}")

    out = _render(path, data, name, arguments)
    return Render(
        audio=out["audio"],
        rate=out["rate"],
        stems=out["stems"],
        notes=None if out["notes"] is None else _note_rows(out["notes"], stems),
        songs=[Song(*song) for song in out["songs"]],
        warnings=[Warning(*warning) for warning in out["warnings"]],
        loudness=out["loudness"],
        true_peak=out["true_peak"],
        gain=out["gain"],
    )
