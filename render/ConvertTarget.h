#pragma once

// Converts one target of a list: its folder made, its songs rendered on a
// card of its own (the render core) and, by default, brought to a loudness.

#include "render/ConversionSettings.h"
#include "render/ConversionTarget.h"
#include "render/IdleCores.h"
#include "render/TargetRender.h"
#include "render/TargetReport.h"

namespace velmora::render {

// Blocking. Throws std::exception whose message names the file at fault
// and the reason (a MIDI file that cannot be read, a target that cannot be
// written, no SoundFont); nothing is written then. With `cores`, work that
// can run on several threads takes those of its idle cores.
// `songsPlayed` is told of the songs once they have played, before the
// target is written.
render::TargetReport convertTarget(const ConversionTarget& target, const ConversionSettings& settings,
                                   const render::ProgressHandler& progress = {}, const IdleCores* cores = nullptr,
                                   const render::SongsPlayedHandler& songsPlayed = {});

}
