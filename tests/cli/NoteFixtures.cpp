/*
 * Builds a one-track MIDI file in memory from messages at absolute ticks. midiFile sorts them,
 * writes each tick as the distance from the one before, in varLen's encoding, and closes the track
 * at endTick. everyKindOfNote feeds it one fixed song.
 */
#include "tests/cli/NoteFixtures.h"

#include <algorithm>
#include <cstdint>

namespace velmora::cli::test {

namespace {

std::string varLen(int value)
{
    // Seven bits a byte, the high bit set on all but the last: 480 becomes 0x83 0x60.
    std::string out(1, static_cast<char>(value & 0x7F));
    while (value >>= 7)
        out.insert(out.begin(), static_cast<char>(0x80 | (value & 0x7F)));
    return out;
}

}

std::string midiFile(std::vector<Message> messages, int endTick)
{
    // Stable, since order counts within a tick: at 1920 the program change must precede the note
    // it colours.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const Message& a, const Message& b) { return a.tick < b.tick; });
    std::string body{0x00, '\xFF', 0x51, 0x03, 0x07, '\xA1', 0x20};  // 500000 us a quarter
    int at = 0;
    for (const Message& m : messages) {
        body += varLen(m.tick - at);
        for (int b : m.bytes)
            body += static_cast<char>(b);
        at = m.tick;
    }
    // endTick must not lie before the last message, as varLen takes no negative distance.
    body += varLen(endTick - at) + std::string{'\xFF', 0x2F, 0x00};
    const auto size = static_cast<std::uint32_t>(body.size());
    // The length 14 is spelled out because the literal holds zero bytes.
    return std::string("MThd\0\0\0\6\0\0\0\1\x01\xE0", 14) + "MTrk"
        + std::string{static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                      static_cast<char>(size)}
    + body;
}

std::string everyKindOfNote()
{
    return midiFile({{0, {0xC0, 0}},          {0, {0x90, 60, 100}},   {480, {0x90, 64, 90}},
                     {960, {0x80, 60, 0}},    {960, {0xB0, 64, 127}}, {1440, {0x80, 64, 0}},
                     {1440, {0x99, 36, 110}}, {1536, {0x89, 36, 0}},  {1920, {0xB0, 64, 0}},
                     {1920, {0xC0, 40}},      {1920, {0x90, 67, 80}}, {2400, {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}},
                     {2400, {0x80, 67, 0}},   {2880, {0x90, 72, 70}}, {3120, {0x90, 72, 70}},
                     {3360, {0x80, 72, 0}},   {0, {0xB1, 0, 8}},      {240, {0x91, 48, 60}},
                     {480, {0xB1, 66, 127}},  {720, {0x91, 50, 61}},  {960, {0x81, 48, 0}},
                     {1200, {0x81, 50, 0}},   {1680, {0xB1, 66, 0}}},
                    3360);
}

}
