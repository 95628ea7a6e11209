#pragma once

// Small MIDI files that end long after their music, made byte by byte:
// four notes in the first 2 s (the last one off at 1.75 s), then more.

#include <cstddef>
#include <string>

namespace velmora::test {

// After the four notes, a stray status byte F5 where an event starts (at
// byte `strayOffset` of the file), then a note every 70 s: what a reading
// out of step with damaged bytes makes.
std::string damagedMidi(std::size_t* strayOffset = nullptr);

// After the four notes, End-of-Track 2 minutes later.
std::string lateEndOfTrackMidi();

}
