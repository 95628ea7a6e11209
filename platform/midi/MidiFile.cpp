#include "platform/midi/MidiFile.h"

#include "platform/midi/SmfContainer.h"
#include "platform/midi/TempoMap.h"
#include "platform/midi/TrackReader.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <queue>

namespace velmora::midi {
namespace {

using detail::TempoMap;
using detail::Track;
using detail::TrackChunk;

void checkLength(std::int64_t lengthUs, const std::string& name)
{
    if (lengthUs > kMaxSongLengthUs)
        throw MidiFileError(name + ": the song lasts longer than 24 hours, which only a damaged file does");
}

// Every MTrk chunk the file holds. A track ends at its End-of-Track: when
// its chunk claims more bytes and those run past the file or hold the next
// MTrk chunk, the size was wrong and the next chunk is looked for right
// after End-of-Track, so no track is lost to one bad size.
std::vector<std::pair<TrackChunk, Track>> readTrackChunks(const detail::SmfLayout& layout,
                                                          const std::string& name)
{
    std::vector<std::pair<TrackChunk, Track>> tracks;
    std::size_t pos = layout.firstChunk;
    while (auto chunk = detail::nextTrackChunk(layout, pos, static_cast<int>(tracks.size()) + 1)) {
        if (tracks.size() == detail::kMaxTracks)
            throw MidiFileError(name + ": the file holds more than 65535 tracks, which only a damaged file does");
        Track track = detail::readTrack(*chunk, nullptr, name);
        const std::size_t end = track.endOfTrackAt;
        if (end > 0 && end < chunk->body.size()) {
            const auto after = chunk->body.subspan(end);
            if (chunk->cutShort || (after.size() >= 4 && std::equal(after.begin(), after.begin() + 4, "MTrk"))) {
                pos = static_cast<std::size_t>(chunk->body.data() + end - layout.bytes.data());
                chunk->body = chunk->body.first(end);
                chunk->cutShort = false;
            }
        }
        tracks.emplace_back(*chunk, std::move(track));
    }
    return tracks;
}

// Second pass: one track's events, timed by its tempo map, queued until
// the merge takes them.
class Lane final : public detail::EventSink {
public:
    Lane(Song& song, const TempoMap& map, std::int64_t offsetUs, const TrackChunk& chunk, const std::string& name)
        : song_(song), map_(map), offsetUs_(offsetUs), stream_(chunk, *this, name)
    {
    }
    Lane(Lane&&) = delete;

    void channel(std::int64_t tick, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override
    {
        queue_.push_back({time(tick), status, data1, data2});
    }

    void systemExclusive(std::int64_t tick, std::vector<std::uint8_t> payload) override
    {
        queue_.push_back(Event::systemExclusive(time(tick), static_cast<std::uint32_t>(song_.sysex.size())));
        song_.sysex.push_back(std::move(payload));
    }

    // The next event of the track, read when needed; null at its end.
    const Event* next()
    {
        while (head_ == queue_.size()) {
            queue_.clear();
            head_ = 0;
            if (!stream_.step() && queue_.empty())
                return nullptr;
        }
        return &queue_[head_];
    }

    void pop() { ++head_; }

private:
    std::int64_t time(std::int64_t tick) { return offsetUs_ + map_.toUs(tick, segment_); }

    Song& song_;
    const TempoMap& map_;
    std::int64_t offsetUs_;
    std::size_t segment_ = 0;
    std::vector<Event> queue_;  // an event or two: what one step read
    std::size_t head_ = 0;
    detail::TrackStream stream_;
};

// Reads all lanes at once and appends their events to the song in time
// order, earlier tracks first at equal times (what a stable sort by time
// would give), without ever holding a second copy of the events.
void mergeLanes(Song& song, std::vector<std::unique_ptr<Lane>>& lanes)
{
    using Head = std::pair<std::int64_t, std::size_t>;  // time, lane
    std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
    for (std::size_t i = 0; i < lanes.size(); ++i)
        if (const Event* e = lanes[i]->next())
            heads.emplace(e->timeUs, i);
    while (!heads.empty()) {
        const std::size_t i = heads.top().second;
        heads.pop();
        song.events.push_back(*lanes[i]->next());
        lanes[i]->pop();
        if (const Event* e = lanes[i]->next())
            heads.emplace(e->timeUs, i);
    }
}

void takeTexts(Song& song, const std::vector<std::pair<TrackChunk, Track>>& tracks)
{
    const auto first = [&](std::string Track::*text) {
        for (const auto& [chunk, track] : tracks)
            if (!(track.*text).empty())
                return track.*text;
        return std::string();
    };
    song.title = decodeMidiText(!tracks.empty() && !tracks.front().second.name.empty()
                                    ? tracks.front().second.name
                                    : first(&Track::firstText));
    song.copyright = decodeMidiText(first(&Track::copyright));
}

}

// Two passes over the tracks: the first learns the tempo map, the lengths
// and how many events there are without keeping them, the second reads all
// tracks side by side and writes the timed events straight into the song in
// order. No other copy of the events is ever held, so a dense file needs
// little more than its bytes and its song.
Song parseMidiFile(std::span<const std::uint8_t> bytes, const std::string& name)
{
    const detail::SmfLayout layout = detail::readLayout(bytes, name);
    const TempoMap divisionCheck(layout.division, {}, name);  // refuse a bad division even without tracks
    const auto tracks = readTrackChunks(layout, name);

    std::size_t eventCount = 0, sysexCount = 0;
    for (const auto& [chunk, track] : tracks) {
        eventCount += track.eventCount;
        sysexCount += track.sysexCount;
    }
    if (sysexCount > kMaxSysexMessages)
        throw MidiFileError(name + ": the file holds " + std::to_string(sysexCount)
                            + " system exclusive messages, more than any song (" + std::to_string(kMaxSysexMessages) + ")");

    Song song;
    song.events.reserve(eventCount);
    song.sysex.reserve(sysexCount);
    std::vector<TempoMap> maps;
    maps.reserve(tracks.size());
    std::vector<std::unique_ptr<Lane>> lanes;
    if (layout.format == 2) {
        // Each track is a sequence of its own, with its own tempo map,
        // played after the one before it has ended.
        std::int64_t startUs = 0;
        for (const auto& [chunk, track] : tracks) {
            const TempoMap& map = maps.emplace_back(layout.division, track.tempos, name);
            const std::int64_t endUs = startUs + map.toUs(track.endTick);
            checkLength(endUs, name);
            lanes.push_back(std::make_unique<Lane>(song, map, startUs, chunk, name));
            startUs = endUs;
        }
        song.lengthUs = startUs;
    } else {
        // All tracks play at once, and a tempo change in any of them applies to all.
        std::vector<detail::TempoChange> tempos;
        std::int64_t endTick = 0;
        for (const auto& [chunk, track] : tracks) {
            tempos.insert(tempos.end(), track.tempos.begin(), track.tempos.end());
            endTick = std::max(endTick, track.endTick);
        }
        const TempoMap& map = maps.emplace_back(layout.division, std::move(tempos), name);
        song.lengthUs = map.toUs(endTick);
        checkLength(song.lengthUs, name);
        for (const auto& [chunk, track] : tracks)
            lanes.push_back(std::make_unique<Lane>(song, map, 0, chunk, name));
    }
    mergeLanes(song, lanes);
    takeTexts(song, tracks);
    return song;
}

void requireNotes(const Song& song, const std::string& name)
{
    const bool sounds = std::any_of(song.events.begin(), song.events.end(),
                                    [](const Event& e) { return (e.status & 0xF0) == 0x90 && e.data2 > 0; });
    if (!sounds)
        throw MidiFileError(name + ": no notes to play");
}

}
