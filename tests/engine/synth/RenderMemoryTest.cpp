// Nothing is allocated while rendering: every heap allocation of this test
// binary is counted, and none may happen inside send() and render() once
// the synthesizer is made, with stems and effect units or without.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/synth/Synthesizer.h"
#include "midi/MidiFile.h"
#include "tests/support/CountedAllocations.h"
#include "tests/support/TestPaths.h"

namespace velmora::synth {
namespace {

// Passes its send bus through, halved: enough to be a unit in the path.
class Halve : public EffectUnit {
public:
    // Adds to the output instead of overwriting it, so what is already in those buffers is kept.
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int frames) override
    {
        for (int i = 0; i < frames; ++i) {
            outLeft[i] += inLeft[i] * 0.5f;
            outRight[i] += inRight[i] * 0.5f;
        }
    }
};

// Plays the song once as a plain mix and once with stems and effect units. Everything that needs
// the heap (font, events, synthesizer, buffers) is made before the first count is taken, since
// from there on an allocation by the test's own code would fail it too.
TEST(RenderMemory, NothingAllocatedWhileRendering)
{
    ASSERT_TRUE(velmora::test::allocationsAreCounted());
    auto font = SoundFont::load("/usr/share/sounds/sf2/TimGM6mb.sf2");
    midi::Song song = midi::readMidiFile(velmora::test::midiFile("ensemble/openmsx__tttheme2.mid"));
    std::vector<midi::Event> events(song.events.begin(), song.events.end());
    for (bool stems : {false, true}) {
        SCOPED_TRACE(stems ? "stems and effect units" : "mix");
        Settings settings;
        settings.stems = stems;
        if (stems) {
            settings.makeReverb = [] { return std::make_unique<Halve>(); };
            settings.makeChorus = [] { return std::make_unique<Halve>(); };
        }
        Synthesizer synth(font, settings);
        const int block = 1000;
        std::vector<float> mix(2 * block);
        std::vector<std::vector<float>> stemBuffers(Synthesizer::kChannels, std::vector<float>(2 * block));
        Synthesizer::Stems pointers{};
        // Filled in both rounds, so that the render() call is the same with stems on or off.
        for (int c = 0; c < Synthesizer::kChannels; ++c)
            pointers[c] = stemBuffers[c].data();
        std::size_t next = 0;
        // Integer arithmetic, the same as for the event times below: 500000 us becomes frame
        // 22050.
        std::int64_t total = song.lengthUs * 44100 / 1000000;
        std::size_t before = velmora::test::allocationsInAll();
        for (std::int64_t done = 0; done < total; done += block) {
            // Sends each event that falls before the end of this block, at its offset from the
            // block's start.
            for (; next < events.size() && events[next].timeUs * 44100 / 1000000 < done + block; ++next) {
                const midi::Event& e = events[next];
                if (e.status == 0xF0) {
                    const auto& payload = song.sysex[e.sysex()];
                    // Built on the stack, because a vector here would be counted. With F0 and F7
                    // added, a payload of up to 62 bytes fits; a longer one is skipped, and the
                    // loop still moves on to the next event.
                    std::uint8_t bytes[64] = {0xF0};
                    if (payload.size() + 2 > sizeof bytes)
                        continue;
                    std::copy(payload.begin(), payload.end(), bytes + 1);
                    bytes[payload.size() + 1] = 0xF7;
                    synth.send(e.timeUs * 44100 / 1000000 - done, bytes, payload.size() + 2);
                } else {
                    synth.send(e.timeUs * 44100 / 1000000 - done,
                               {static_cast<std::uint8_t>(e.status), static_cast<std::uint8_t>(e.data1),
                                static_cast<std::uint8_t>(e.data2)});
                }
            }
            synth.render(mix.data(), pointers, block);
        }
        // Releasing the notes, rendering once more and the reset are inside the counted stretch as
        // well.
        synth.releaseAll();
        synth.render(mix.data(), pointers, block);
        synth.resetAll();
        EXPECT_EQ(velmora::test::allocationsInAll() - before, 0u);
    }
}

}
}
