#pragma once

// Converts one target on a sound card of its own: the same device commands
// as the window's run (open the template and record; per song pause, open,
// resume, play to its end; stop and save), rendered as fast as the CPU
// allows and sent to no speakers. Several conversions may run at once on
// different threads.

#include "convert/ConversionSettings.h"
#include "convert/ConversionTarget.h"
#include "convert/TargetReport.h"

#include <functional>

namespace velmora::convert {

using ProgressHandler = std::function<void(const TargetProgress&)>;

// Blocking. Throws std::exception whose message names the file at fault
// and the reason (a MIDI file that cannot be read, a target that cannot be
// written, no SoundFont); nothing is written then.
TargetReport convertTarget(const ConversionTarget& target, const ConversionSettings& settings,
                           const ProgressHandler& progress = {});

// The card's MIDI output level for a "Record Volume" level 0..255, as the
// window's volume control sets it: both channels at level x 256.
std::uint32_t midiLevelWord(int level);

}
