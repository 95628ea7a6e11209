#pragma once

// Small game-music MIDI files for the loop, tempo, transposition and trim
// tests, made byte by byte at 960 ticks a second (480 a quarter at 120 bpm).
//
// The music, on channel 1 (piano) and channel 10 (drums):
//   0-2 s  intro: a note 0-1 s (key 60), a drum at 0.5 s (key 36)
//   2-6 s  loop: a note 2-3 s (key 64), program 41 (viola) at 3 s, a note
//          3.5-5.5 s (key 67), a drum at 4 s (key 38), pitch bend up at
//          5 s, a note from 5.5 s (key 72) whose note-off comes at 6 s
//   how the loop is marked, by `marking`:
//     Controller111  controller 111 at 2 s; End-of-Track at 6 s
//     Markers        markers "loopStart" at 2 s and "loopEnd" at 6 s, then
//                    a note 6.5-7 s (key 76) and End-of-Track at 8 s
//     None           no loop marks; End-of-Track at 6 s
//     EmptyLoop      markers "loopStart" and "loopEnd" both at 2 s
// `leadingSilenceMs` delays everything but the first tempo and program.

#include <string>

namespace velmora::test {

enum class LoopMarking { Controller111, Markers, None, EmptyLoop };

inline constexpr int kLoopIntroSeconds = 2;
inline constexpr int kLoopSeconds = 4;

std::string loopMidi(LoopMarking marking, int leadingSilenceMs = 0);

// A loop whose tempo doubles inside it: markers "loopStart" at 2 s and
// "loopEnd" 1920 ticks after a tempo change to 240 bpm at 3 s, so at 4.5 s;
// a note (key 64) at 2.5 s, before the change, and one (key 67) at 3.25 s,
// after it; End-of-Track at the loop's end.
std::string tempoChangeLoopMidi();

// One piano note (key 60) of 1 s on channel 1 and a drum (key 38) on
// channel 10 after `leadingSilenceMs`, End-of-Track 1 s after them.
std::string lateStartMidi(int leadingSilenceMs);

}
