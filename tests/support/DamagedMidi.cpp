/*
 * Builds two short format 0 MIDI files as strings of raw bytes. Both public functions hand a tail
 * and a final delta to one builder, which puts the same four notes first and adds the headers. The
 * track length is taken from the finished body, so it follows any change to the tail.
 */
#include "tests/support/DamagedMidi.h"

namespace velmora::test {

namespace {

std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// A format 0 file at 100 ticks a second: the four notes, `tail`, then
// End-of-Track after `endDelta`.
std::string fourNotesThen(const std::string& tail, const std::string& endDelta)
{
    std::string body = bytes({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40});  // a quarter note a second
    // Each delta 0x19 is 25 ticks, or 0.25 s, so notes start every 0.5 s and the fourth ends at
    // tick 175.
    for (int i = 0; i < 4; ++i)
        body += bytes({i ? 0x19 : 0x00, 0x90, 0x3C, 0x40, 0x19, 0x80, 0x3C, 0x00});
    body += tail + endDelta + bytes({0xFF, 0x2F, 0x00});
    const auto size = body.size();
    return "MThd" + bytes({0, 0, 0, 6, 0, 0, 0, 1, 0, 100}) + "MTrk"
        + bytes({static_cast<int>(size >> 24 & 0xFF), static_cast<int>(size >> 16 & 0xFF),
                 static_cast<int>(size >> 8 & 0xFF), static_cast<int>(size & 0xFF)})
        + body;
}

}

std::string damagedMidi(std::size_t* strayOffset)
{
    const std::string stray = bytes({0x00, 0xF5});
    // B6 58 is a two-byte delta: 0x36 * 128 + 0x58 = 7000 ticks, or 70 s.
    const std::string noteAfter70s = bytes({0xB6, 0x58, 0x90, 0x3C, 0x40, 0x19, 0x80, 0x3C, 0x00});
    const std::string file = fourNotesThen(stray + noteAfter70s + noteAfter70s, bytes({0x00}));
    // The + 1 steps over the delta byte 00 to the F5 itself, from offset 61 to 62.
    if (strayOffset)
        *strayOffset = file.find(stray) + 1;
    return file;
}

std::string lateEndOfTrackMidi()
{
    return fourNotesThen("", bytes({0xDD, 0x40}));  // 119.68 s
}

}
