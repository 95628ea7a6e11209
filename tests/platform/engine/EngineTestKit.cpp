/*
 * Builds the fixtures of the engine tests: a sound card that runs on a manual clock, short songs
 * made from literal events, and a peak meter over recorded samples.
 */
#include "tests/platform/engine/EngineTestKit.h"

#include <algorithm>
#include <cmath>

namespace velmora::engine::test {

float RecordingSink::peak(int channel, std::size_t from) const
{
    float result = 0;
    // Samples are interleaved stereo: frame 10 of channel 1 is index 21. A range past the end
    // gives 0.
    for (std::size_t i = 2 * from + channel; i < samples.size(); i += 2)
        result = std::max(result, std::fabs(samples[i]));
    return result;
}

ManualCard::ManualCard(int sampleRate)
{
    auto manual = std::make_unique<ManualClock>();
    // Taken before the move below, which leaves manual empty.
    clock = manual.get();
    SoundCardOptions options;
    options.soundFont = kTestSoundFont;
    options.sampleRate = sampleRate;
    card = std::make_unique<SoundCard>(std::move(manual), options);
    card->requireSoundFont();
}

midi::Event channelEvent(std::int64_t timeUs, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    midi::Event event;
    event.timeUs = timeUs;
    event.status = status;
    event.data1 = data1;
    event.data2 = data2;
    return event;
}

std::shared_ptr<const midi::Song> makeSong(std::vector<midi::Event> events, std::int64_t lengthUs)
{
    auto song = std::make_shared<midi::Song>();
    song->events = std::move(events);
    song->lengthUs = lengthUs;
    return song;
}

}
