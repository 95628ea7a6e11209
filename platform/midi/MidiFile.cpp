#include "platform/midi/MidiFile.h"

#include "platform/midi/SmfContainer.h"
#include "platform/midi/TempoMap.h"
#include "platform/midi/TrackReader.h"

#include <algorithm>

namespace velmora::midi {
namespace {

using detail::TempoMap;
using detail::Track;

void checkLength(std::int64_t lengthUs, const std::string& name)
{
    if (lengthUs > kMaxSongLengthUs)
        throw MidiFileError(name + ": the song lasts longer than 24 hours, which only a damaged file does");
}

void appendEvents(Song& song, const Track& track, const TempoMap& map, std::int64_t offsetUs)
{
    std::size_t segment = 0;
    for (const auto& e : track.events)
        song.events.push_back({offsetUs + map.toUs(e.tick, segment), e.status, e.data1, e.data2, e.sysex});
}

// Formats 0 and 1: all tracks play at once, and a tempo change in any of
// them applies to all.
void timeTogether(Song& song, const std::vector<Track>& tracks, std::uint16_t division,
                  const std::string& name)
{
    std::vector<detail::TempoChange> tempos;
    std::int64_t endTick = 0;
    for (const auto& track : tracks) {
        tempos.insert(tempos.end(), track.tempos.begin(), track.tempos.end());
        endTick = std::max(endTick, track.endTick);
    }
    const TempoMap map(division, std::move(tempos), name);
    song.lengthUs = map.toUs(endTick);
    checkLength(song.lengthUs, name);
    for (const auto& track : tracks)
        appendEvents(song, track, map, 0);
}

// Format 2: each track is a sequence of its own, with its own tempo map,
// played after the one before it has ended.
void timeOneAfterAnother(Song& song, const std::vector<Track>& tracks, std::uint16_t division,
                         const std::string& name)
{
    std::int64_t startUs = 0;
    for (const auto& track : tracks) {
        const TempoMap map(division, track.tempos, name);
        appendEvents(song, track, map, startUs);
        startUs += map.toUs(track.endTick);
        checkLength(startUs, name);
    }
    song.lengthUs = startUs;
}

// Each track's events are already in time order. Merging these runs
// pairwise, earlier tracks first at equal times, gives what a stable sort
// by time would, in fewer passes.
void mergeTrackRuns(std::vector<Event>& events, std::vector<std::size_t> bounds)
{
    const auto byTime = [](const Event& a, const Event& b) { return a.timeUs < b.timeUs; };
    const auto at = [&](std::size_t i) { return events.begin() + static_cast<std::ptrdiff_t>(i); };
    while (bounds.size() > 2) {
        std::vector<std::size_t> merged = {0};
        for (std::size_t i = 0; i + 2 < bounds.size(); i += 2) {
            std::inplace_merge(at(bounds[i]), at(bounds[i + 1]), at(bounds[i + 2]), byTime);
            merged.push_back(bounds[i + 2]);
        }
        if (bounds.size() % 2 == 0)  // an odd run count leaves the last run for the next pass
            merged.push_back(bounds.back());
        bounds = std::move(merged);
    }
}

void takeTexts(Song& song, const std::vector<Track>& tracks)
{
    const auto first = [&](std::string Track::*text) {
        for (const auto& track : tracks)
            if (!(track.*text).empty())
                return track.*text;
        return std::string();
    };
    song.title = decodeMidiText(!tracks.empty() && !tracks.front().name.empty() ? tracks.front().name
                                                                                  : first(&Track::firstText));
    song.copyright = decodeMidiText(first(&Track::copyright));
}

}

Song parseMidiFile(std::span<const std::uint8_t> bytes, const std::string& name)
{
    const detail::SmfLayout layout = detail::readLayout(bytes, name);
    const TempoMap divisionCheck(layout.division, {}, name);  // refuse a bad division even without tracks

    Song song;
    std::vector<Track> tracks;
    tracks.reserve(layout.tracks.size());
    for (const auto& chunk : layout.tracks)
        tracks.push_back(detail::readTrack(chunk, song.sysex, name));

    std::vector<std::size_t> runBounds = {0};
    for (const auto& track : tracks)
        runBounds.push_back(runBounds.back() + track.events.size());
    song.events.reserve(runBounds.back());
    if (layout.format == 2)
        timeOneAfterAnother(song, tracks, layout.division, name);
    else
        timeTogether(song, tracks, layout.division, name);

    mergeTrackRuns(song.events, std::move(runBounds));
    takeTexts(song, tracks);
    return song;
}

}
