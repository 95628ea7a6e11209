// Nothing is allocated on the render thread by the card's path into our own
// engine: every heap allocation of this test binary is counted, and none may
// happen in send(), render(), the resets or a song's whole state sent at
// once (a seek), with the real reverb and chorus, with stems or without.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/AudioFormat.h"
#include "engine/VelmoraSynth.h"
#include "midi/MidiFile.h"
#include "tests/support/CountedAllocations.h"
#include "tests/support/TestPaths.h"

namespace velmora::engine {
namespace {

TEST(VelmoraSynthMemory, NothingAllocatedOnTheRenderThread)
{
    ASSERT_TRUE(velmora::test::allocationsAreCounted());
    const midi::Song song = midi::readMidiFile(velmora::test::midiFile("ensemble/openmsx__tttheme2.mid"));
    for (const auto output : {SynthEngine::Output::Mix, SynthEngine::Output::MixAndChannelStems}) {
        SCOPED_TRACE(output == SynthEngine::Output::Mix ? "mix" : "stems");
        VelmoraSynth synth(SynthEngine::kDefaultGain, kSampleRate, output);
        synth.loadSoundFont("/usr/share/sounds/sf2/TimGM6mb.sf2");
        std::vector<float> mix(2 * kBlockFrames);
        const std::int64_t total = framesFromUs(song.lengthUs);
        std::vector<std::vector<float>> stems(
            SynthEngine::kStemChannels, std::vector<float>(2 * static_cast<std::size_t>(total + 4 * kBlockFrames)));
        SynthEngine::StemBuffers buffers{};
        for (int c = 0; c < SynthEngine::kStemChannels; ++c)
            buffers[c] = stems[c].data();
        synth.setStemBuffers(buffers);

        const std::size_t before = velmora::test::allocationsInAll();
        // A seek: a reset, then every event but notes at once, many times over.
        synth.resetAll();
        for (int round = 0; round < 5; ++round)
            for (const midi::Event& e : song.events)
                if ((e.status & 0xF0) != 0x90 && (e.status & 0xF0) != 0x80)
                    synth.send(e, song);
        // Then the song, block by block, each event at its frame in the block.
        std::size_t next = 0;
        for (std::int64_t done = 0; done < total; done += kBlockFrames) {
            for (; next < song.events.size() && framesFromUs(song.events[next].timeUs) < done + kBlockFrames; ++next)
                synth.send(song.events[next], song,
                           static_cast<int>(std::max<std::int64_t>(framesFromUs(song.events[next].timeUs) - done, 0)));
            synth.render(mix.data(), kBlockFrames);
        }
        synth.releaseAll();
        synth.render(mix.data(), kBlockFrames);
        synth.silence();
        synth.render(mix.data(), kBlockFrames);
        EXPECT_EQ(velmora::test::allocationsInAll() - before, 0u);
    }
}

}
}
