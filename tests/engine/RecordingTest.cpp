// The recorded mix is exactly what a fresh synthesizer renders offline from
// the same events at the same frames, from the moment the sink is attached.

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include "engine/Synth.h"
#include "tests/engine/EngineTestKit.h"

namespace velmora::engine::test {
namespace {

// Events that land inside blocks (not on 256-frame edges), on two channels,
// with programs, a controller, a bend and every note released before the end.
std::shared_ptr<const midi::Song> twoVoices()
{
    return makeSong({channelEvent(0, 0xC0, 0), channelEvent(0, 0xC1, 40), channelEvent(0, 0xB1, 7, 90),
                     channelEvent(1000, 0x90, 60, 100),                                      // frame 48
                     channelEvent(10417, 0x91, 67, 90),                                      // frame 500
                     channelEvent(200000, 0xE1, 0x00, 0x50),                                 // frame 9600
                     channelEvent(300000, 0x80, 60, 0), channelEvent(350021, 0x91, 67, 0)},  // frame 16801
                    400000);
}

// Offline: every event sent after exactly its frame's worth of output.
std::vector<float> renderOffline(const midi::Song& song, std::int64_t totalFrames)
{
    Synth synth;
    synth.loadSoundFont(kTestSoundFont);
    fluid_synth_system_reset(synth.handle());  // what loading a song does
    std::vector<float> out(2 * totalFrames);
    std::int64_t done = 0;
    auto renderTo = [&](std::int64_t frame) {
        if (frame > done) {
            synth.render(out.data() + 2 * done, static_cast<int>(frame - done));
            done = frame;
        }
    };
    for (const midi::Event& e : song.events) {
        renderTo(framesFromUs(e.timeUs));
        const int ch = e.status & 0x0F;
        switch (e.status & 0xF0) {
        case 0x80:
            fluid_synth_noteoff(synth.handle(), ch, e.data1);
            break;
        case 0x90:
            e.data2 ? fluid_synth_noteon(synth.handle(), ch, e.data1, e.data2)
                    : fluid_synth_noteoff(synth.handle(), ch, e.data1);
            break;
        case 0xB0:
            fluid_synth_cc(synth.handle(), ch, e.data1, e.data2);
            break;
        case 0xC0:
            fluid_synth_program_change(synth.handle(), ch, e.data1);
            break;
        case 0xE0:
            fluid_synth_pitch_bend(synth.handle(), ch, e.data1 | (e.data2 << 7));
            break;
        }
    }
    renderTo(totalFrames);
    return out;
}

TEST(Recording, MixEqualsOfflineRenderFromTheAttachMoment)
{
    ManualCard m;
    // A level at which the limiter does not act: the mix is the render
    // times the level, bit for bit, whatever the limiter's look-ahead.
    const std::uint32_t level = 0x32003200;  // 50 of 255
    const float gain = 0x3200 / 65535.0f;
    m.card->setMidiLevel(level);
    const auto song = twoVoices();
    m.sequencer().load(song);
    m.sequencer().play();

    const std::int64_t blocksBefore = 7;  // attach mid-note
    m.clock->advanceBlocks(blocksBefore);
    RecordingSink sink;
    m.card->mixInput().attach(&sink);
    const std::int64_t blocksRecorded = blocksFor(song->lengthUs) + 40 - blocksBefore;
    m.clock->advanceBlocks(blocksRecorded);
    m.card->mixInput().attach(nullptr);
    m.clock->advanceBlocks(3);  // detached: nothing more arrives

    ASSERT_EQ(sink.frames(), static_cast<std::size_t>(blocksRecorded * kBlockFrames));
    ASSERT_GT(sink.peak(0), 0.01f);
    ASSERT_GT(sink.peak(1), 0.01f);

    const auto offline = renderOffline(*song, (blocksBefore + blocksRecorded) * kBlockFrames);
    const std::size_t skip = 2 * blocksBefore * kBlockFrames;
    std::size_t mismatches = 0, first = 0;
    for (std::size_t i = 0; i < sink.samples.size(); ++i) {
        if (sink.samples[i] != offline[skip + i] * gain && mismatches++ == 0)
            first = i;
    }
    EXPECT_EQ(mismatches, 0u) << "first difference at frame " << first / 2;
}

TEST(Recording, RecordInputIsTheMixUntilReplaced)
{
    ManualCard m;
    EXPECT_EQ(&m.card->recordInput(), &m.card->mixInput());

    struct OtherInput : AudioInput {
        void attach(FrameSink*) override { }
        int sampleRate() const override { return kSampleRate; }
    };
    auto other = std::make_unique<OtherInput>();
    AudioInput* raw = other.get();
    m.card->setRecordInput(std::move(other));
    EXPECT_EQ(&m.card->recordInput(), raw);
}

}
}
