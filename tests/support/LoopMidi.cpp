/*
 * Composes small format 0 MIDI files from messages placed at absolute times. The public functions
 * collect messages in any order, turning milliseconds into ticks at the opening tempo; smf then
 * sorts them, writes the gaps between them as deltas and adds headers and End-of-Track. The end
 * time given to smf must not lie before the last message, or the final delta would be negative.
 */
#include "tests/support/LoopMidi.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velmora::test {

namespace {

constexpr int kTicksPerSecond = 960;

struct Message {
    std::int64_t tick;
    std::string bytes;
};

std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// Writes a MIDI variable-length number: seven bits a byte, the high bit set on all but the last.
// 960 gives 87 40, and 0 gives the single byte 00. The value must not be negative, as shifting
// would never bring it to 0 and the loop would not end.
std::string varLen(std::int64_t value)
{
    std::string out(1, static_cast<char>(value & 0x7F));
    while (value >>= 7)
        out.insert(out.begin(), static_cast<char>(0x80 | (value & 0x7F)));
    return out;
}

// The length takes a single byte, so the text must be shorter than 128 characters.
std::string marker(const std::string& text)
{
    return bytes({0xFF, 0x06, static_cast<int>(text.size())}) + text;
}

// Exact for multiples of 25 ms; other times are cut down to a whole tick.
std::int64_t ticks(int ms)
{
    return std::int64_t{ms} * kTicksPerSecond / 1000;
}

// A format 0 file: the messages in time order (stable), End-of-Track at `endMs`.
std::string smf(std::vector<Message> messages, int endMs)
{
    // Stability keeps messages on one tick in the order they were added: in the empty loop,
    // loopStart has to stay ahead of loopEnd.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const Message& a, const Message& b) { return a.tick < b.tick; });
    std::string body = bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // 500000 us a quarter
    std::int64_t at = 0;
    for (const Message& m : messages) {
        body += varLen(m.tick - at) + m.bytes;
        at = m.tick;
    }
    body += varLen(ticks(endMs) - at) + bytes({0xFF, 0x2F, 0x00});
    const auto size = body.size();
    return "MThd" + bytes({0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0}) + "MTrk"
        + bytes({static_cast<int>(size >> 24 & 0xFF), static_cast<int>(size >> 16 & 0xFF),
                 static_cast<int>(size >> 8 & 0xFF), static_cast<int>(size & 0xFF)})
        + body;
}

// Channels count from 0 here, so 9 means drum channel 10.
void note(std::vector<Message>& messages, int channel, int key, int fromMs, int toMs)
{
    messages.push_back({ticks(fromMs), bytes({0x90 | channel, key, 100})});
    messages.push_back({ticks(toMs), bytes({0x80 | channel, key, 0})});
}

}

std::string loopMidi(LoopMarking marking, int leadingSilenceMs)
{
    const int s = leadingSilenceMs;
    std::vector<Message> m;
    m.push_back({0, bytes({0xC0, 0})});
    note(m, 0, 60, s + 0, s + 1000);
    note(m, 9, 36, s + 500, s + 700);
    note(m, 0, 64, s + 2000, s + 3000);
    m.push_back({ticks(s + 3000), bytes({0xC0, 41})});
    note(m, 0, 67, s + 3500, s + 5500);
    note(m, 9, 38, s + 4000, s + 4200);
    // The low seven bits come first: 0x60 * 128 = 12288, above the centre of 8192.
    m.push_back({ticks(s + 5000), bytes({0xE0, 0x00, 0x60})});
    note(m, 0, 72, s + 5500, s + 6000);
    int endMs = s + 6000;
    switch (marking) {
    case LoopMarking::Controller111:
        m.push_back({ticks(s + 2000), bytes({0xB0, 111, 0})});
        break;
    case LoopMarking::Markers:
        m.push_back({ticks(s + 2000), marker("loopStart")});
        m.push_back({ticks(s + 6000), marker("loopEnd")});
        note(m, 0, 76, s + 6500, s + 7000);
        endMs = s + 8000;
        break;
    case LoopMarking::EmptyLoop:
        m.push_back({ticks(s + 2000), marker("loopStart")});
        m.push_back({ticks(s + 2000), marker("loopEnd")});
        break;
    case LoopMarking::None:
        break;
    }
    return smf(std::move(m), endMs);
}

std::string tempoChangeLoopMidi()
{
    std::vector<Message> m;
    m.push_back({0, bytes({0xC0, 0})});
    note(m, 0, 60, 0, 1000);
    m.push_back({ticks(2000), marker("loopStart")});
    note(m, 0, 64, 2500, 2750);
    m.push_back({ticks(3000), bytes({0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90})});  // 250000 us a quarter
    // Ticks from here on pass twice as fast: 3.5 s of the old tempo is 3.25 s.
    m.push_back({ticks(3500), bytes({0x90, 67, 100})});
    m.push_back({ticks(4000), bytes({0x80, 67, 0})});
    // At 1920 ticks a second, the 2880 ticks since the tempo change last 1.5 s, which puts this
    // mark at 4.5 s.
    m.push_back({ticks(6000), marker("loopEnd")});
    return smf(std::move(m), 6000);
}

// Tempo and program stay at tick 0 and only the notes are delayed. With 1000 ms of silence the
// piano note lasts from 1 to 2 s and the track ends at 3 s.
std::string lateStartMidi(int leadingSilenceMs)
{
    std::vector<Message> m;
    m.push_back({0, bytes({0xC0, 0})});
    note(m, 0, 60, leadingSilenceMs, leadingSilenceMs + 1000);
    note(m, 9, 38, leadingSilenceMs, leadingSilenceMs + 200);
    return smf(std::move(m), leadingSilenceMs + 2000);
}

}
