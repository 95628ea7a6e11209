// On a machine without FluidSynth (stood in for by VELMORA_FLUIDSYNTH_LIBRARY
// naming a file that is not there, before anything loads it: this binary
// links no FluidSynth of its own), a card that renders with it fails to
// load with the message that says what to install, whatever its SoundFont,
// and a card with Velmora's own engine plays as anywhere else.
#include "engine/EngineError.h"
#include "engine/Synth.h"
#include "tests/engine/EngineTestKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace velmora::engine::test {
namespace {

class WithoutFluidSynth : public testing::Environment {
public:
    void SetUp() override { setenv("VELMORA_FLUIDSYNTH_LIBRARY", "/nonexistent/libfluidsynth.so.3", 1); }
};

[[maybe_unused]] const auto* const registered = testing::AddGlobalTestEnvironment(new WithoutFluidSynth);

void expectSaysWhatToInstall(const std::string& message)
{
    for (const char* said : {"FluidSynth", "/nonexistent/libfluidsynth.so.3", "is not installed", "libfluidsynth3",
                             "--synth velmora", "VELMORA_SYNTH=velmora"})
        EXPECT_NE(message.find(said), std::string::npos) << said << " in: " << message;
}

TEST(MissingFluidSynth, ACardWithItFailsToLoadSayingWhatToInstallAndOneWithOursPlays)
{
    expectSaysWhatToInstall(synthUnavailable(SynthKind::FluidSynth));
    EXPECT_EQ(synthUnavailable(SynthKind::Velmora), "");

    const struct {
        SynthKind synth;
        std::filesystem::path soundFont;
    } cases[] = {
        {SynthKind::FluidSynth, kTestSoundFont},
        {SynthKind::FluidSynth, "/nonexistent/gm.sf2"},  // the engine is the fault, not the file
        {SynthKind::Velmora, kTestSoundFont},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << synthKindName(c.synth) << " with " << c.soundFont);
        auto owned = std::make_unique<ManualClock>();
        ManualClock* clock = owned.get();
        SoundCardOptions options;
        options.soundFont = c.soundFont;
        options.synth = c.synth;
        SoundCard card(std::move(owned), options);
        if (c.synth == SynthKind::FluidSynth) {
            try {
                card.requireSoundFont();
                ADD_FAILURE() << "the card loaded without FluidSynth";
            } catch (const EngineError& error) {
                expectSaysWhatToInstall(error.what());
            }
            continue;
        }
        card.requireSoundFont();
        RecordingSink sink;
        card.mixInput().attach(&sink);
        card.sequencer().load(makeSong({channelEvent(0, 0x90, 60, 100), channelEvent(200'000, 0x80, 60)}, 400'000));
        card.sequencer().play();
        clock->advanceBlocks(blocksFor(400'000));
        card.mixInput().attach(nullptr);
        EXPECT_GT(sink.peak(0), 0.01f) << "the note sounds";
    }
}

TEST(MissingFluidSynth, MakingItsSynthesizerThrowsTheSameMessage)
{
    try {
        Synth synth;
        ADD_FAILURE() << "a FluidSynth synthesizer was made without FluidSynth";
    } catch (const EngineError& error) {
        EXPECT_EQ(std::string(error.what()), synthUnavailable(SynthKind::FluidSynth));
    }
}

}
}
