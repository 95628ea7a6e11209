#include "render/SharedSamples.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velmora::convert {
namespace {

namespace fs = std::filesystem;

const fs::path kSmall = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const fs::path kLarge = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// The preload must keep the very SoundFont every card of the run loads, or
// the run pays for two: the environment's choice counts as it does for a
// card, and a file named on the command line before it; with either engine.
TEST(SharedSamples, KeepsTheSoundFontACardWouldLoad)
{
    const struct {
        const char* environment;  // nullptr: unset
        fs::path chosen;
        fs::path kept;
    } cases[] = {
        {kSmall.c_str(), {}, kSmall},
        {kSmall.c_str(), kLarge, kLarge},
        {nullptr, kSmall, kSmall},
        {"/nowhere/gm.sf2", {}, {}},
    };
    for (const auto synth : {engine::SynthKind::FluidSynth, engine::SynthKind::Velmora})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << engine::synthKindName(synth) << ": "
                                            << (c.environment ? c.environment : "(unset)") << " / " << c.chosen);
            if (c.environment)
                setenv("VELMORA_SOUNDFONT", c.environment, 1);
            else
                unsetenv("VELMORA_SOUNDFONT");
            const render::SharedSamples samples(c.chosen, synth);
            unsetenv("VELMORA_SOUNDFONT");
            EXPECT_EQ(samples.file(), c.kept);
        }
}

}
}
