#pragma once

// Why a target failed, as a stable word a program can select on: the
// report's "failure" field.

#include <exception>
#include <string>

namespace velmora::render {

// "no-notes" (a MIDI file that plays no note), "unreadable" (one that
// cannot be read as MIDI: damaged past what the reader gets over, or no
// MIDI file at all), "too-long" (longer than --max-length), "format" (a
// target no codec takes) or "error" (anything else: a disk, a SoundFont).
std::string failureKind(const std::exception& error);

// A line of the list that gives no target.
inline constexpr const char* kListFailure = "list";

}
