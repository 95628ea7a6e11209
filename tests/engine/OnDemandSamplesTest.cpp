// A conversion reads a preset's samples from the SoundFont file just before
// the preset's first note. Whatever selects the preset, it must sound
// exactly as when every sample was read with the file.

#include <gtest/gtest.h>

#include <fluidsynth.h>

#include "engine/Synth.h"
#include "engine/soundfont/SoundFontLayout.h"
#include "engine/soundfont/SoundFontPool.h"
#include "tests/engine/EngineTestKit.h"
#include "tests/support/TestPaths.h"

#include <fcntl.h>
#include <unistd.h>

namespace velmora::engine::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Presets chosen every way a song can: the first ones of a fresh
// synthesizer (piano, and the drum kit on channel 10), a program change, a
// bank that falls back to bank 0, a GS drum part change on channel 3, and a
// GM reset. Every note is let go and rendered into its release, where voices
// stop by their sample's loudest point.
std::vector<float> play(Synth& synth)
{
    midi::Song song;
    song.sysex = {
        {0x41, 0x10, 0x42, 0x12, 0x40, 0x13, 0x15, 0x01, 0x17},  // channel 3 plays drums
        {0x7E, 0x7F, 0x09, 0x01},                                // GM reset
    };
    std::vector<float> out;
    const auto render = [&](int frames) {
        out.resize(out.size() + 2 * static_cast<std::size_t>(frames));
        synth.render(out.data() + out.size() - 2 * static_cast<std::size_t>(frames), frames);
    };
    const auto note = [&](int channel, int key) {
        synth.send(channelEvent(0, 0x90 | channel, key, 110), song);
        render(3000);
        synth.send(channelEvent(0, 0x80 | channel, key), song);
    };
    note(0, 60);
    note(9, 38);
    synth.send(channelEvent(0, 0xC1, 40), song);  // violin
    note(1, 67);
    synth.send(channelEvent(0, 0xB4, 0, 8), song);  // a bank the SoundFont lacks
    synth.send(channelEvent(0, 0xC4, 19), song);
    note(4, 55);
    synth.send(midi::Event::systemExclusive(0, 0), song);
    note(2, 42);
    render(12000);
    synth.send(midi::Event::systemExclusive(0, 1), song);
    note(2, 64);
    note(9, 49);
    render(24000 * 3);
    return out;
}

std::vector<float> playFrom(const fs::path& file, SampleLoading loading)
{
    Synth synth(Synth::kDefaultGain, 24000);
    synth.loadSoundFont(file, loading);
    return play(synth);
}

TEST(OnDemandSamples, EveryWayOfChoosingAPresetSoundsAsWithEverySampleRead)
{
    // Paths of their own, so that the synthesizer's cache of loaded samples
    // gives neither the other's copy.
    const fs::path whole = velmora::test::scratchDir() / "whole.sf2";
    const fs::path onDemand = velmora::test::scratchDir() / "on-demand.sf2";
    fs::copy_file(kSoundFont, whole);
    fs::copy_file(kSoundFont, onDemand);

    const auto expected = playFrom(whole, SampleLoading::Whole);
    ASSERT_GT(*std::max_element(expected.begin(), expected.end()), 0.01f);
    EXPECT_EQ(playFrom(onDemand, SampleLoading::OnDemand), expected);
    // Borrowed again, with the samples the first synthesizer read.
    EXPECT_EQ(playFrom(onDemand, SampleLoading::OnDemand), expected);

    const int fd = ::open(onDemand.c_str(), O_RDONLY | O_CLOEXEC);
    const auto layout = readSoundFontLayout(fd);
    ::close(fd);
    ASSERT_TRUE(layout);
    const auto lease = borrowSoundFont(onDemand, SampleLoading::OnDemand);
    ASSERT_NE(lease->samples(), nullptr);
    EXPECT_LT(lease->samples()->wordsRead(), layout->sampleWords);
    EXPECT_EQ(lease->samples()->failure(), "");

    // A card that needs every sample gets them, from the same copy.
    const auto wholeLease = borrowSoundFont(onDemand, SampleLoading::Whole);
    EXPECT_EQ(lease->samples()->wordsRead(), layout->sampleWords);
}

}
}
