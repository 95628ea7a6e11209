#include "render/StemMidi.h"

#include "engine/AudioFormat.h"
#include "midi/GmProgramNames.h"
#include "midi/SmfWriter.h"

#include <algorithm>
#include <array>
#include <map>
#include <numeric>
#include <stdexcept>
#include <string>
#include <tuple>

namespace velmora::render {

namespace {

constexpr int kMaxTicksPerQuarter = 0x7FFF;
constexpr int kUsPerSecond = 1'000'000;
constexpr int kUsAt120Bpm = 500'000;
constexpr int kDrumChannel = 9;

// A message and where it goes among those of its tick: a note ending
// there after a note struck before it, then what was sent at the tick in
// the order it was sent, then the end of a note struck at the tick itself.
struct Placed {
    std::int64_t tick = 0;
    int rank = 0;
    std::size_t order = 0;
    std::vector<std::uint8_t> bytes;
};

std::int64_t targetFrame(std::int64_t cardFrame, int cardRate, int targetRate)
{
    if (cardRate == targetRate)
        return cardFrame;
    return (cardFrame * targetRate + cardRate / 2) / cardRate;
}

std::vector<std::uint8_t> tempoMessage(const FrameTicks& ticks)
{
    const auto us = static_cast<std::uint32_t>(ticks.usPerQuarter);
    return {0xFF, 0x51, static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8),
            static_cast<std::uint8_t>(us)};
}

std::vector<std::uint8_t> nameMessage(const std::string& name)
{
    std::vector<std::uint8_t> bytes{0xFF, 0x03};
    bytes.insert(bytes.end(), name.begin(), name.end());
    return bytes;
}

std::string stemTitle(const StemChannel& stem)
{
    return stem.channel == kDrumChannel ? std::string("Drums") : std::string(midi::gmProgramName(stem.program));
}

// How many bytes a channel message of `status` has after it.
int dataBytes(std::uint8_t status)
{
    const int kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

}

std::optional<FrameTicks> frameTicks(int sampleRate)
{
    if (sampleRate <= 0)
        return std::nullopt;
    // A tick of u us over q lasts 1/rate s when u * rate = 1e6 * q: q a
    // multiple of rate / g and u the same multiple of 1e6 / g.
    const int g = std::gcd(sampleRate, kUsPerSecond);
    const int quarterStep = sampleRate / g;
    const int usStep = kUsPerSecond / g;
    if (quarterStep > kMaxTicksPerQuarter)
        return std::nullopt;
    const int multiple = std::max(1, std::min(kMaxTicksPerQuarter / quarterStep, kUsAt120Bpm / usStep));
    return FrameTicks{quarterStep * multiple, usStep * multiple};
}

TrackMidi trackMidi(const midi::Song& song, const SongPlacement& placement, int cardRate, int targetRate,
                    const std::vector<StemChannel>& stems)
{
    const auto ticks = frameTicks(targetRate);
    if (!ticks)
        throw std::invalid_argument("no MIDI resolution counts frames at " + std::to_string(targetRate) + " Hz");
    const auto tickOf = [&](std::int64_t cardFrame) {
        return targetFrame(placement.startFrame + cardFrame, cardRate, targetRate);
    };

    std::array<std::vector<Placed>, 16> channels;
    midi::SmfTrack conductor{{0, tempoMessage(*ticks)}};
    // The rows' notes of each (channel, pitch, onset) in the order their
    // note-ons were sent: that is the order of their offsets.
    std::map<std::tuple<int, int, std::int64_t>, std::vector<std::int64_t>> offsets;
    for (const NoteRow& row : songNoteRows(song, placement, cardRate, targetRate, {}, {}))
        offsets[{row.channel - 1, row.pitch, row.onsetFrame}].push_back(row.offsetFrame);
    for (auto& [key, ends] : offsets)
        std::sort(ends.begin(), ends.end());
    std::map<std::tuple<int, int, std::int64_t>, std::size_t> struck;

    std::size_t order = 0;
    const std::int64_t endTick = tickOf(placement.endFrame);
    for (const midi::Event event : song.events) {
        const std::int64_t frame = engine::framesFromUs(event.timeUs, cardRate);
        if (frame >= placement.endFrame)
            break;
        const std::int64_t tick = tickOf(frame);
        const auto status = static_cast<std::uint8_t>(event.status);
        if (status == 0xF0) {
            if (event.sysex() < song.sysex.size()) {
                std::vector<std::uint8_t> bytes{0xF0};
                const auto& payload = song.sysex[event.sysex()];
                bytes.insert(bytes.end(), payload.begin(), payload.end());
                bytes.push_back(0xF7);
                conductor.push_back({tick, std::move(bytes)});
            }
            continue;
        }
        const int channel = status & 0x0F;
        const int kind = status & 0xF0;
        const auto data1 = static_cast<std::uint8_t>(event.data1);
        const auto data2 = static_cast<std::uint8_t>(event.data2);
        auto& placed = channels[static_cast<std::size_t>(channel)];
        if (kind == 0x80 || (kind == 0x90 && data2 == 0))
            continue;  // each note ends at its row's offset instead
        if (kind == 0x90) {
            const std::tuple<int, int, std::int64_t> key{channel, data1, tick};
            const auto found = offsets.find(key);
            const std::size_t nth = struck[key]++;
            if (found == offsets.end() || nth >= found->second.size())
                continue;  // a note the rows do not have is not heard
            const std::int64_t offTick = found->second[nth];
            placed.push_back({tick, 1, order++, {status, data1, data2}});
            placed.push_back(
                {offTick, offTick == tick ? 2 : 0, order++, {static_cast<std::uint8_t>(0x80 | channel), data1, 0x40}});
            continue;
        }
        std::vector<std::uint8_t> bytes{status, data1};
        if (dataBytes(status) == 2)
            bytes.push_back(data2);
        placed.push_back({tick, 1, order++, std::move(bytes)});
    }

    TrackMidi midi;
    std::vector<midi::SmfTrack> allTracks{conductor};
    for (const StemChannel& stem : stems) {
        auto& placed = channels[static_cast<std::size_t>(stem.channel)];
        std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
            return std::tie(a.tick, a.rank, a.order) < std::tie(b.tick, b.rank, b.order);
        });
        midi::SmfTrack track{{0, nameMessage(stemTitle(stem))}};
        for (auto& message : placed)
            track.push_back({message.tick, std::move(message.bytes)});
        midi::SmfTrack alone = track;
        alone.insert(alone.begin(), {0, tempoMessage(*ticks)});
        midi.stems.push_back(midi::writeSmf(ticks->ticksPerQuarter, {alone}, endTick));
        allTracks.push_back(std::move(track));
    }
    midi.all = midi::writeSmf(ticks->ticksPerQuarter, allTracks, endTick);
    return midi;
}

}
