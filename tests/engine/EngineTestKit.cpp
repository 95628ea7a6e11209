/*
 * Lets tests step a card block by block and measure what comes out. A ManualCard hands its clock
 * to the card but keeps a pointer for advancing it; playedMs counts such advances until the end
 * handler fires. The builders make songs without a file.
 */
#include "tests/engine/EngineTestKit.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace velmora::engine::test {

float RecordingSink::peak(int channel, std::size_t from) const
{
    float result = 0;
    // Samples interleave left and right, so channel 1 from frame 3 starts at index 7; a start past
    // the end gives 0.
    for (std::size_t i = 2 * from + channel; i < samples.size(); i += 2)
        result = std::max(result, std::fabs(samples[i]));
    return result;
}

ManualCard::ManualCard(int sampleRate, const std::filesystem::path& soundFont)
{
    auto manual = std::make_unique<ManualClock>();
    // Taken before the move below empties the owner.
    clock = manual.get();
    SoundCardOptions options;
    options.soundFont = soundFont;
    options.sampleRate = sampleRate;
    card = std::make_unique<SoundCard>(std::move(manual), options);
    card->requireSoundFont();
}

double playedMs(const std::filesystem::path& midiFile, std::uint32_t level, int sampleRate)
{
    ManualCard m(sampleRate);
    std::atomic<bool> ended{false};
    m.card->setMidiLevel(level);
    m.sequencer().setEndHandler([&] { ended = true; });
    m.sequencer().load(std::make_shared<const midi::Song>(midi::readMidiFile(midiFile)));
    m.sequencer().play();
    std::int64_t blocks = 0;
    while (!ended) {
        m.clock->advanceBlocks(1);
        ++blocks;
    }
    // The handler refers to ended, which is destroyed before m.
    m.sequencer().setEndHandler(nullptr);
    return 1000.0 * static_cast<double>(blocks * kBlockFrames) / sampleRate;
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
    // Order is kept as given; nothing is sorted.
    for (const midi::Event& e : events)
        song->events.push_back(e);
    song->lengthUs = lengthUs;
    return song;
}

}
