/*
 * Picks a song's loop from its marks and turns a loop without length into an error. findLoopPoints
 * may return such a loop, so requireLoopLength must run before anything repeats it.
 */
#include "midi/arrange/LoopPoints.h"

#include <algorithm>
#include <cstdio>

namespace velmora::midi {

namespace {

// "4.250 s": loop points are often a fraction of a second apart.
std::string seconds(std::int64_t us)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(us) / 1e6);
    return text;
}

}

std::optional<LoopPoints> findLoopPoints(const SongInfo& song)
{
    const LoopMarks& marks = song.loopMarks;
    LoopPoints loop;
    if (marks.startMarkerUs >= 0 || marks.endMarkerUs >= 0) {
        loop.convention = LoopPoints::Convention::Markers;
        // A lone end marker leaves the start marker at -1, which becomes 0 here.
        loop.startUs = std::max<std::int64_t>(marks.startMarkerUs, 0);
        loop.endUs = marks.endMarkerUs >= 0 ? marks.endMarkerUs : song.lengthUs;
    } else if (marks.controllerUs >= 0) {
        loop.convention = LoopPoints::Convention::Controller111;
        loop.startUs = marks.controllerUs;
        loop.endUs = song.lengthUs;
    } else {
        return std::nullopt;
    }
    // An end marker at 62 s in a 60 s song gives 60 s; with a start at 61 s the loop then has no
    // length, which requireLoopLength refuses.
    loop.endUs = std::min(loop.endUs, song.lengthUs);
    return loop;
}

void requireLoopLength(const LoopPoints& loop, const std::string& name)
{
    if (loop.endUs > loop.startUs)
        return;
    const std::string where = loop.convention == LoopPoints::Convention::Markers
        ? "from its loopStart marker at " + seconds(loop.startUs) + " to its loopEnd at "
        : "from its controller 111 at " + seconds(loop.startUs) + " to its end at ";
    throw MidiFileError(name + ": the loop has no length (" + where + seconds(loop.endUs)
                        + "), so looping it would never end");
}

}
