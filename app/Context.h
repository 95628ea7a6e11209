#pragma once

// What the window runs on, handed to it at construction: the sound card on
// which its media players open their devices, the level devices behind the
// volume control, the modal boxes and dialogs, the time, and the end of the
// program. The program passes the real ones, tests their own; nothing of it
// is process-wide, so windows (and cards) with contexts of their own can run
// side by side in one process. Everything referred to must outlive the window.

#include "winapi/vcl/SysUtils.h"

#include <functional>

namespace velmora::engine {
class SoundCard;
}
namespace velmora::mmsystem {
class LevelDevices;
}
namespace velmora::vcl {
class Prompts;
}

namespace velmora::app {

struct Context {
    engine::SoundCard& card;
    mmsystem::LevelDevices& levels;
    vcl::Prompts& prompts;
    // The current date and time (vcl::Now in the program).
    std::function<vcl::TDateTime()> now;
    // Ends the program with the exit code once the handler that asks
    // returns (vcl::Halt in the program: the event loops are left and every
    // destructor runs). The window handles no more of its run after asking.
    std::function<void(int exitCode)> halt;
};

}
