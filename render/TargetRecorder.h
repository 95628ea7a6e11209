#pragma once

#include "render/TargetReport.h"

#include <string>

#include <filesystem>

namespace velmora::render {

// Records the card's input toward one target while its songs play, then
// writes the target. The driver pauses it while it opens each song.
class TargetRecorder {
public:
    virtual ~TargetRecorder() = default;
    virtual void record() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // While paused: the song just opened starts with what is recorded next
    // (the target's tag names it; a joined target gets a chapter per song).
    virtual void startSong(const std::string& title, const std::string& copyright) = 0;
    // Stops and writes `target` atomically; throws with a message naming it.
    virtual TargetReport finish(const std::filesystem::path& target) = 0;
};

}
