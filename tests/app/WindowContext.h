#pragma once

// What a window under test runs on: a sound card of its own on a manual
// clock with the small SoundFont, the card's level devices, prompts that
// answer in the user's place, the card's sound time as the window's time,
// and a count of the halts instead of the end of the program.

#include "app/Context.h"
#include "tests/engine/EngineTestKit.h"
#include "tests/support/FakePrompts.h"
#include "winapi/mmsystem/LevelDevices.h"

namespace velmora::app::test {

class WindowContext {
public:
    WindowContext() = default;
    WindowContext(const WindowContext&) = delete;
    WindowContext& operator=(const WindowContext&) = delete;

    // Seconds of sound the card has rendered.
    double audioSeconds() const;

private:
    engine::test::ManualCard manual;

public:
    engine::ManualClock* const clock = manual.clock;
    std::unique_ptr<engine::SoundCard>& card = manual.card;
    mmsystem::CardLevelDevices levels{*card};
    velmora::test::FakePrompts prompts;
    int halts = 0;      // how often "end the program" was asked for
    int exitCode = -1;  // the code it was last asked with
    // The window's clock is the card's: times shown and waited for are
    // sound time.
    Context context{*card, levels, prompts, [this] { return 46'000.0 + audioSeconds() / 86'400.0; },
                    [this](int code) {
                        ++halts;
                        exitCode = code;
                    }};
};

}
