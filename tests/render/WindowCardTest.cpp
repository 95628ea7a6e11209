// The window's card renders with the engine VELMORA_SYNTH names, FluidSynth
// when it names none, and a name that is no engine is refused naming the
// variable; a card on our engine loads its SoundFont, or says which file it
// could not load.
#include "engine/EngineError.h"
#include "render/Card.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace velmora::render {
namespace {

namespace fs = std::filesystem;

// Both tests read this installed font; the second also cuts its damaged copy from it.
const fs::path kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

TEST(WindowCard, TakesTheEngineVelmoraSynthNames)
{
    // Unset and empty are separate rows because getenv tells them apart, yet both must give
    // FluidSynth. "Velmora2" checks that a near miss is refused rather than matched by part of its
    // name.
    const struct {
        std::optional<std::string> value;
        std::optional<engine::SynthKind> synth;  // none: refused
    } cases[] = {
        {std::nullopt, engine::SynthKind::FluidSynth},
        {"", engine::SynthKind::FluidSynth},
        {"fluidsynth", engine::SynthKind::FluidSynth},
        {"velmora", engine::SynthKind::Velmora},
        {"Velmora2", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        if (c.value)
            setenv("VELMORA_SYNTH", c.value->c_str(), 1);
        else
            unsetenv("VELMORA_SYNTH");
        if (c.synth) {
            const auto options = windowCardOptions(44100);
            EXPECT_EQ(options.synth, *c.synth);
            EXPECT_EQ(options.sampleRate, 44100);
        } else {
            try {
                windowCardOptions(44100);
                ADD_FAILURE() << "accepted";
            } catch (const engine::EngineError& error) {
                EXPECT_NE(std::string(error.what()).find("VELMORA_SYNTH"), std::string::npos) << error.what();
                // Reading *c.value relies on every refused row having a value; a row with neither
                // value nor synth would dereference an empty optional.
                EXPECT_NE(std::string(error.what()).find(*c.value), std::string::npos) << error.what();
            }
        }
    }
    // EXPECT failures don't leave the function, so this is reached even after a bad row, and the
    // last value doesn't carry over into later tests of the process.
    unsetenv("VELMORA_SYNTH");
}

TEST(WindowCard, OurEngineLoadsTheSoundFontOrNamesTheFileItCannot)
{
    const auto dir = velmora::test::scratchDir();
    const fs::path cut = dir / "cut.sf2";
    {
        std::ifstream in(kSoundFont, std::ios::binary);
        std::string head(100000, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a card opens it.
        std::ofstream(cut, std::ios::binary) << head;
    }
    engine::SoundCardOptions options;
    options.synth = engine::SynthKind::Velmora;
    options.soundFont = kSoundFont;
    engine::SoundCard good(std::make_unique<engine::FastClock>(), options);
    EXPECT_NO_THROW(good.requireSoundFont());
    EXPECT_EQ(good.soundFont(), kSoundFont);

    options.soundFont = cut;
    // Built outside the try: construction must succeed even with the cut file, and the error is
    // expected from requireSoundFont.
    engine::SoundCard bad(std::make_unique<engine::FastClock>(), options);
    try {
        bad.requireSoundFont();
        ADD_FAILURE() << "a SoundFont cut short loaded";
    } catch (const engine::EngineError& error) {
        EXPECT_NE(std::string(error.what()).find(cut.string()), std::string::npos) << error.what();
    }
}

}
}
