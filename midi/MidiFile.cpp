#include "midi/MidiFile.h"

#include "midi/SmfContainer.h"
#include "midi/SongEnd.h"
#include "midi/TempoMap.h"
#include "midi/TrackReader.h"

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
std::vector<std::pair<TrackChunk, Track>> readTrackChunks(const detail::SmfLayout& layout, const std::string& name)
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
                // The chunk's size field, just before its body.
                track.damage.push_back({track.endTick, Damage{Damage::Kind::Length, 0, chunk->fileOffset - 4, 0}});
                ++track.damageCount;
            }
        }
        tracks.emplace_back(*chunk, std::move(track));
    }
    return tracks;
}

// Second pass: one track's events, timed by its tempo map, queued until
// the merge takes them. With `sysex` (the song's payloads) every event is
// passed on, else only those SongEndFinder looks at.
class Lane final : public detail::EventSink {
public:
    Lane(std::vector<std::vector<std::uint8_t>>* sysex, std::uint32_t& sysexCount, const TempoMap& map,
         std::int64_t offsetUs, const TrackChunk& chunk, const std::string& name)
        : sysex_(sysex)
        , sysexCount_(sysexCount)
        , map_(map)
        , offsetUs_(offsetUs)
        , stream_(chunk, *this, name)
    { }
    Lane(Lane&&) = delete;

    void channel(std::int64_t tick, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override
    {
        // Without a song to fill, only what decides where it ends goes on.
        if (sysex_ || SoundEvents::matters(status, data1))
            queue_.push_back({time(tick), status, data1, data2});
    }

    void systemExclusive(std::int64_t tick, std::vector<std::uint8_t> payload) override
    {
        if (!sysex_)
            return;
        queue_.push_back(Event::systemExclusive(time(tick), sysexCount_++));
        sysex_->push_back(std::move(payload));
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

    std::vector<std::vector<std::uint8_t>>* sysex_;
    std::uint32_t& sysexCount_;
    const TempoMap& map_;
    std::int64_t offsetUs_;
    std::size_t segment_ = 0;
    std::vector<Event> queue_;  // an event or two: what one step read
    std::size_t head_ = 0;
    detail::TrackStream stream_;
};

// Reads all lanes at once and passes their events to `take` in time order,
// earlier tracks first at equal times (what a stable sort by time would
// give), without ever holding a second copy of the events.
template <class Take>
void mergeLanes(std::vector<std::unique_ptr<Lane>>& lanes, Take&& take)
{
    using Head = std::pair<std::int64_t, std::size_t>;  // time, lane
    std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
    for (std::size_t i = 0; i < lanes.size(); ++i)
        if (const Event* e = lanes[i]->next())
            heads.emplace(e->timeUs, i);
    while (!heads.empty()) {
        const std::size_t i = heads.top().second;
        heads.pop();
        take(*lanes[i]->next());
        lanes[i]->pop();
        if (const Event* e = lanes[i]->next())
            heads.emplace(e->timeUs, i);
    }
}

void takeTexts(SongInfo& song, const std::vector<std::pair<TrackChunk, Track>>& tracks)
{
    const auto first = [&](std::string Track::*text) {
        for (const auto& [chunk, track] : tracks)
            if (!(track.*text).empty())
                return track.*text;
        return std::string();
    };
    song.title = decodeMidiText(!tracks.empty() && !tracks.front().second.name.empty() ? tracks.front().second.name
                                                                                       : first(&Track::firstText));
    song.copyright = decodeMidiText(first(&Track::copyright));
}

// The earliest of each track's first note and loop marks, as song times.
void takeFirstTimes(SongInfo& info, const std::vector<std::pair<TrackChunk, Track>>& tracks,
                    const std::vector<const TempoMap*>& maps, const std::vector<std::int64_t>& offsetsUs)
{
    const auto earliest = [&](std::int64_t Track::*tick) {
        std::int64_t us = -1;
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            const std::int64_t at = tracks[t].second.*tick;
            if (at >= 0) {
                const std::int64_t time = offsetsUs[t] + maps[t]->toUs(at);
                us = us < 0 ? time : std::min(us, time);
            }
        }
        return us;
    };
    info.firstNoteUs = earliest(&Track::firstNoteTick);
    info.loopMarks = {earliest(&Track::loopControllerTick), earliest(&Track::loopStartMarkerTick),
                      earliest(&Track::loopEndMarkerTick)};
}

// Where each track's reading recovered from damage, timed by its map.
std::vector<Damage> timedDamage(SongInfo& info, const std::optional<Damage>& header,
                                const std::vector<std::pair<TrackChunk, Track>>& tracks,
                                const std::vector<const TempoMap*>& maps, const std::vector<std::int64_t>& offsetsUs)
{
    std::vector<Damage> all;
    if (header) {
        all.push_back(*header);
        ++info.damageCount;
    }
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const Track& track = tracks[t].second;
        info.damageCount += track.damageCount;
        for (auto [tick, damage] : track.damage) {
            damage.timeUs = std::min(offsetsUs[t] + maps[t]->toUs(tick), kMaxSongLengthUs);
            all.push_back(damage);
        }
    }
    std::stable_sort(all.begin(), all.end(), [](const Damage& a, const Damage& b) { return a.timeUs < b.timeUs; });
    if (all.size() > kMaxSongDamage)
        all.resize(kMaxSongDamage);
    return all;
}

std::string damageWarning(const SongCut& cut, const std::string& name)
{
    return name + ": damaged, " + describe(*cut.damage) + "; " + describe(cut);
}

// The events up to `lengthUs`, the end of a cut song.
void dropEventsAfter(EventList& events, std::int64_t lengthUs)
{
    std::size_t low = 0, high = events.size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (events[mid].timeUs <= lengthUs)
            low = mid + 1;
        else
            high = mid;
    }
    events.truncate(low);
}

// Two passes over the tracks: the first learns the tempo map, the lengths,
// the last sound, the damage and how many events there are without keeping
// them; the second, for a song or a damaged file, reads all tracks side by
// side and passes the timed events in order straight into the song and, when
// there is damage, to the search for near-silence around it. No other copy
// of the events is ever held, so a dense file needs little more than its
// bytes and its song.
void readSong(std::span<const std::uint8_t> bytes, const std::string& name, SongInfo& info, Song* song)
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
                            + " system exclusive messages, more than any song (" + std::to_string(kMaxSysexMessages)
                            + ")");

    if (song) {
        song->events.reserve(eventCount);
        song->sysex.reserve(sysexCount);
    }
    std::vector<TempoMap> maps;
    maps.reserve(tracks.size());
    std::vector<const TempoMap*> trackMaps;
    std::vector<std::int64_t> offsetsUs;
    std::int64_t endOfTrackUs = 0;
    if (layout.format == 2) {
        // Each track is a sequence of its own, with its own tempo map,
        // played after the one before it has ended.
        for (const auto& [chunk, track] : tracks) {
            const TempoMap& map = maps.emplace_back(layout.division, track.tempos, name);
            trackMaps.push_back(&map);
            offsetsUs.push_back(endOfTrackUs);
            endOfTrackUs += map.toUs(track.endTick);
            checkLength(endOfTrackUs, name);
        }
    } else {
        // All tracks play at once, and a tempo change in any of them applies to all.
        std::vector<detail::TempoChange> tempos;
        std::int64_t endTick = 0;
        for (const auto& [chunk, track] : tracks) {
            tempos.insert(tempos.end(), track.tempos.begin(), track.tempos.end());
            endTick = std::max(endTick, track.endTick);
        }
        const TempoMap& map = maps.emplace_back(layout.division, std::move(tempos), name);
        endOfTrackUs = map.toUs(endTick);
        checkLength(endOfTrackUs, name);
        trackMaps.assign(tracks.size(), &map);
        offsetsUs.assign(tracks.size(), 0);
    }

    // The last sound is known from the first pass; the events are only
    // needed in time order to look for near-silence around damage, or for
    // the song itself.
    std::int64_t lastSoundUs = -1;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const Track& track = tracks[t].second;
        if (track.lastSoundTick >= 0)
            lastSoundUs = std::max(lastSoundUs, offsetsUs[t] + trackMaps[t]->toUs(track.lastSoundTick));
        if (track.lastDrumEndTick >= 0) {
            // The drums' last note-off, no later than their last note start
            // and the time a drum rings; without a note start in this track,
            // as any sound.
            const auto us = [&](std::int64_t tick) { return offsetsUs[t] + trackMaps[t]->toUs(tick); };
            std::int64_t drumEndUs = us(track.lastDrumEndTick);
            if (track.lastDrumStartTick >= 0)
                drumEndUs = std::min(drumEndUs, us(track.lastDrumStartTick) + kDrumSoundUs);
            lastSoundUs = std::max(lastSoundUs, drumEndUs);
        }
        info.hasNotes = info.hasNotes || track.hasNotes;
    }
    takeFirstTimes(info, tracks, trackMaps, offsetsUs);
    SongEndFinder end(timedDamage(info, layout.headerDamage, tracks, trackMaps, offsetsUs));
    const bool damaged = info.damageCount > 0;
    if (song || damaged) {
        std::uint32_t sysexSeen = 0;
        std::vector<std::unique_ptr<Lane>> lanes;
        for (std::size_t t = 0; t < tracks.size(); ++t)
            lanes.push_back(std::make_unique<Lane>(song ? &song->sysex : nullptr, sysexSeen, *trackMaps[t],
                                                   offsetsUs[t], tracks[t].first, name));
        mergeLanes(lanes, [&](const Event& e) {
            if (damaged)
                end.add(e);
            if (song)
                song->events.push_back(e);
        });
    }

    info.lengthUs = endOfTrackUs;
    info.cut = end.finish(endOfTrackUs, lastSoundUs);
    if (info.cut) {
        info.lengthUs = info.cut->lengthUs;
        if (info.cut->reason == SongCut::Reason::Damage)
            info.warning = damageWarning(*info.cut, name);
        if (song)
            dropEventsAfter(song->events, info.lengthUs);
    }
    info.damage = end.takeDamage();
    takeTexts(info, tracks);
}

}

Song parseMidiFile(std::span<const std::uint8_t> bytes, const std::string& name)
{
    Song song;
    readSong(bytes, name, song, &song);
    return song;
}

SongInfo parseSongInfo(std::span<const std::uint8_t> bytes, const std::string& name)
{
    SongInfo info;
    readSong(bytes, name, info, nullptr);
    return info;
}

void requireNotes(const Song& song, const std::string& name)
{
    const bool sounds = std::any_of(song.events.begin(), song.events.end(),
                                    [](const Event& e) { return (e.status & 0xF0) == 0x90 && e.data2 > 0; });
    if (!sounds)
        throw NoNotesError(name + ": no notes to play");
}

}
