#pragma once

// Small MIDI files made message by message for the converter's tests of
// what it labels: the notes and the data sets.

#include <string>
#include <vector>

namespace velmora::cli::test {

// A format 0 file at 480 ticks a quarter, 120 bpm to begin with (960
// ticks a second, 50 frames a tick at 48 kHz); messages in time order
// (stable), each its raw bytes, End-of-Track at `endTick`.
struct Message {
    int tick;
    std::vector<int> bytes;
};

std::string midiFile(std::vector<Message> messages, int endTick);

// Notes of every kind the labels must follow, on channels 1, 2 and 10:
//   0-1 s      key 60 on channel 1, released by its note-off
//   0.5-2 s    key 64, its note-off at 1.5 s held by the sustain pedal (down
//              at 1 s, up at 2 s)
//   1.5-1.6 s  a drum (key 36) on channel 10
//   2-2.5 s    key 67 after a program change to 40 (violin)
//   at 2.5 s   the tempo halves: 480 ticks a second from here
//   3.5-4 s    key 72, struck again at 4 s (which ends the first), off at 4.5 s
//   channel 2, bank 8: key 48 from 0.25 s, caught by the sostenuto pedal at 0.5 s,
//              its note-off at 1 s held until the pedal is up at 1.75 s;
//              key 50 0.75-1.25 s, struck after the pedal, not held.
std::string everyKindOfNote();

}
