#pragma once

// What the engine tests share: a card on a manual clock with the small GM
// SoundFont, a sink that keeps what it records, and hand-made songs.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/AudioFormat.h"
#include "engine/AudioInput.h"
#include "engine/Clock.h"
#include "engine/SoundCard.h"
#include "midi/MidiFile.h"

namespace velmora::engine::test {

inline const std::filesystem::path kTestSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Written on the render thread; read by the test between advances (the
// manual clock's hand-over orders the two).
class RecordingSink final : public FrameSink {
public:
    void writeFrames(const float* frames, std::size_t count) override
    {
        samples.insert(samples.end(), frames, frames + 2 * count);
    }
    std::size_t frames() const { return samples.size() / 2; }
    // Largest magnitude on one channel (0 left, 1 right) from frame `from` on.
    float peak(int channel, std::size_t from = 0) const;

    std::vector<float> samples;
};

struct ManualCard {
    explicit ManualCard(int sampleRate = kSampleRate, const std::filesystem::path& soundFont = kTestSoundFont);
    ManualClock* clock;
    std::unique_ptr<SoundCard> card;
    Sequencer& sequencer() { return card->sequencer(); }
};

// How long a MIDI file plays on a fresh card at a MIDI level and rate, from
// Play to its end notification: the song and its tail, in whole blocks, as
// a recorder records it.
double playedMs(const std::filesystem::path& midiFile, std::uint32_t level = 0xFFFFFFFFu, int sampleRate = kSampleRate);

midi::Event channelEvent(std::int64_t timeUs, std::uint8_t status, std::uint8_t data1, std::uint8_t data2 = 0);
std::shared_ptr<const midi::Song> makeSong(std::vector<midi::Event> events, std::int64_t lengthUs);

inline constexpr std::int64_t framesPerSecond = 48000;
inline std::int64_t blocksFor(std::int64_t us)
{
    return (framesFromUs(us) + kBlockFrames - 1) / kBlockFrames;
}

}
