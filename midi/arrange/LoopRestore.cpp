/*
 * Compares what the song set before a loop with what the loop touches, to find the messages that
 * undo the loop's changes. One pass over the events fills two records per channel: the last values
 * before the start, and the mere fact of a change inside the loop. A second pass, over the
 * channels, turns them into messages. The events must be in time order, as reading stops at the
 * first one at or past the end.
 */
#include "midi/arrange/LoopRestore.h"

#include <algorithm>
#include <bitset>

namespace velmora::midi {

namespace {

constexpr int kChannels = 16;
constexpr int kSustain = 64;
constexpr int kSostenuto = 66;

std::array<std::uint8_t, 128> resetControllerValues()
{
    // Controllers not named below stay at 0, so a pedal the song never set counts as up.
    std::array<std::uint8_t, 128> values{};
    values[7] = 100;   // volume
    values[8] = 64;    // balance
    values[10] = 64;   // pan
    values[11] = 127;  // expression
    values[43] = 127;  // expression, fine
    for (int c = 70; c <= 79; ++c)
        values[c] = 64;  // sound controllers, centred
    for (int c = 98; c <= 101; ++c)
        values[c] = 127;  // no parameter selected
    return values;
}

// A channel's state as the events up to some point leave it; -1: never set.
struct ChannelState {
    std::array<int, 128> controllers;
    int program = -1;
    int bend = -1;
    int pressure = -1;
    ChannelState() { controllers.fill(-1); }
};

// What a loop changes on a channel.
struct ChannelChanges {
    std::bitset<128> controllers;
    bool program = false;
    bool bend = false;
    bool pressure = false;
};

}

const std::array<std::uint8_t, 128> kResetControllerValues = resetControllerValues();

bool isRestorableController(int controller)
{
    switch (controller) {
    case 6:
    case 38:
    case 96:
    case 97:  // data entry, increment, decrement
    case 84:  // portamento control
        return false;
    default:
        return controller < 120;
    }
}

std::vector<Event> loopRestoreEvents(const EventList& events, std::int64_t startUs, std::int64_t endUs)
{
    std::array<ChannelState, kChannels> atStart;
    std::array<ChannelChanges, kChannels> changed;
    for (const Event e : events) {
        if (e.timeUs >= endUs)
            break;
        const int channel = e.status & 0x0F;
        const int kind = e.status & 0xF0;
        const bool before = e.timeUs < startUs;
        switch (kind) {
        case 0xB0:
            if (before)
                atStart[channel].controllers[e.data1] = e.data2;
            else
                changed[channel].controllers.set(e.data1);
            break;
        case 0xC0:
            if (before)
                atStart[channel].program = e.data1;
            else
                changed[channel].program = true;
            break;
        case 0xD0:
            if (before)
                atStart[channel].pressure = e.data1;
            else
                changed[channel].pressure = true;
            break;
        case 0xE0:
            // Two 7-bit halves, the low one in data1: 0 and 64 give 8192, the centre.
            if (before)
                atStart[channel].bend = e.data1 | e.data2 << 7;
            else
                changed[channel].bend = true;
            break;
        default:
            break;
        }
    }

    std::vector<Event> restore;
    for (int channel = 0; channel < kChannels; ++channel) {
        const ChannelState& state = atStart[channel];
        const ChannelChanges& change = changed[channel];
        const auto send = [&](int kind, int data1, int data2) {
            restore.push_back({0, static_cast<std::uint64_t>(kind | channel), static_cast<std::uint64_t>(data1),
                               static_cast<std::uint64_t>(data2)});
        };
        // 0 is a value a song can set, so only -1 falls back to the reset value.
        const auto controller = [&](int c) {
            return state.controllers[c] >= 0 ? state.controllers[c] : kResetControllerValues[c];
        };
        // Bank select first, so that a program restored after it picks the right bank.
        for (int c : {0, 32})
            if (change.controllers[c])
                send(0xB0, c, controller(c));
        // A program not set before the loop is still -1 and is sent as 0.
        if (change.program)
            send(0xC0, std::max(state.program, 0), 0);
        for (int c = 1; c < 128; ++c) {
            if (c == 32 || !isRestorableController(c))
                continue;
            // The jump lifts every pedal (see Arrangement), so one down at the start goes down again.
            const bool pedalDown = (c == kSustain || c == kSostenuto) && controller(c) >= 64;
            // A pedal the loop never touches has no change recorded, yet the jump lifted it:
            // sustain at 127 before the start is sent again as 127, while at 40 it counts as up,
            // was not lifted and needs nothing.
            if (change.controllers[c] || pedalDown)
                send(0xB0, c, controller(c));
        }
        if (change.bend) {
            // Without an earlier bend the centre is sent: 8192 splits into 0 and 64.
            const int bend = state.bend >= 0 ? state.bend : 8192;
            send(0xE0, bend & 0x7F, bend >> 7);
        }
        if (change.pressure)
            send(0xD0, std::max(state.pressure, 0), 0);
    }
    return restore;
}

}
