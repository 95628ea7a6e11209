/*
 * Turns what the reader noted about a song into warnings that carry the song's file. The
 * conditions in songWarnings run from damage to an early end to missing loops, and a song can meet
 * several of them. Damage that ended the song is reported in place of damage merely read past. A
 * cut for silence has its own function because its time comes from the caller, not from the song.
 */
#include "render/SongWarnings.h"

#include "midi/SongEnd.h"

namespace velmora::render {

std::vector<Warning> songWarnings(const midi::SongInfo& song, const std::filesystem::path& file)
{
    const std::string name = file.filename().string();
    std::vector<Warning> warnings;
    // A damage cut without its damage record takes the other branch, so the offset is read only
    // where there is one.
    if (song.cut && song.cut->reason == midi::SongCut::Reason::Damage && song.cut->damage) {
        // The reader's own text names the file, the byte and the new end.
        warnings.push_back({"damage", song.warning, file, static_cast<std::int64_t>(song.cut->damage->fileOffset)});
    } else {
        // Running status resumed after a meta event is common in files that
        // play well everywhere: not worth a warning of its own.
        const midi::Damage* first = nullptr;
        for (const auto& damage : song.damage)
            if (damage.kind != midi::Damage::Kind::RunningStatus) {
                first = &damage;
                break;
            }
        if (first) {
            // A damageCount of 1 adds nothing; 3 adds " (and 2 more places)".
            const std::string more =
                song.damageCount == 1 ? "" : " (and " + std::to_string(song.damageCount - 1) + " more places)";
            warnings.push_back({"damage", name + ": damaged, read past " + midi::describe(*first) + more, file,
                                static_cast<std::int64_t>(first->fileOffset)});
        }
    }
    // A song with this reason took the else branch above, so it can carry a damage warning as
    // well.
    if (song.cut && song.cut->reason == midi::SongCut::Reason::LateEndOfTrack)
        warnings.push_back({"cut", name + ": " + midi::describe(*song.cut), file, {}});
    if (song.loopsMissing)
        warnings.push_back({"no-loop",
                            name + ": no loop points (controller 111, or loopStart and loopEnd markers): played once",
                            file,
                            {}});
    return warnings;
}

Warning silenceCutWarning(const midi::SongInfo& song, const std::filesystem::path& file, std::int64_t cutUs)
{
    // The seconds come from the constant, not from cutUs, and the integer division drops any
    // fraction.
    return {"cut",
            file.filename().string() + ": the song ends at " + midi::formatDuration(cutUs) + ", "
                + std::to_string(midi::kLateEndOfTrackUs / 1'000'000) + " s into a silence that lasts until "
                + midi::formatDuration(song.lengthUs) + " (notes let go long after their sound died away)",
            file,
            {}};
}

}
