#pragma once

#include "convert/TargetReport.h"

#include <filesystem>

namespace velmora::convert {

// Records the card's input toward one target while its songs play, then
// writes the target. The driver pauses it while it opens each song.
class TargetRecorder {
public:
    virtual ~TargetRecorder() = default;
    virtual void record() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Stops and writes `target` atomically; throws with a message naming it.
    virtual TargetReport finish(const std::filesystem::path& target) = 0;
};

}
