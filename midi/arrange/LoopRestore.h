#pragma once

// What a jump back to a loop's start must send so that every channel is as
// it was there: the controllers, programs, pitch bends and channel
// pressures the loop changes, put back to their values at its start (or to
// the synthesizer's reset values where the song had not set them yet), and
// the sustain and sostenuto pedals that were down there pressed again.
// Tempo needs nothing: song times already hold it.

#include "midi/EventList.h"

#include <array>
#include <cstdint>
#include <vector>

namespace velmora::midi {

// Every controller's value after a reset (a GM reset of the synthesizer),
// for controllers a loop may change before the song first set them.
extern const std::array<std::uint8_t, 128> kResetControllerValues;

// Whether a controller holds a value that sending it again restores.
// Not: data entry (it writes to whichever parameter is selected, so
// replaying it would write the wrong one), portamento control (a one-shot)
// and the channel mode messages 120-127.
bool isRestorableController(int controller);

// The events, untimed (timeUs 0), in the order to send them, that restore
// the state at `startUs` after the events of [startUs, endUs) have played.
// Events at startUs belong to the loop.
std::vector<Event> loopRestoreEvents(const EventList& events, std::int64_t startUs, std::int64_t endUs);

}
