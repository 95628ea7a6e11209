/*
 * Turns records of damage and of song cuts into English phrases for messages; both wordings for a
 * cut pass their times through formatDuration. Nothing here keeps state between calls.
 */
#include "midi/Damage.h"

#include <cstdio>

namespace velmora::midi {

std::string describe(const Damage& damage)
{
    char byte[8];
    std::snprintf(byte, sizeof byte, "%02X", damage.byte);
    std::string what;
    // There is no default: a Kind added without a case leaves the phrase empty, and the message
    // would start at " at byte".
    switch (damage.kind) {
    case Damage::Kind::StrayStatus:
        what = std::string("a stray status byte ") + byte;
        break;
    case Damage::Kind::DataByte:
        what = std::string("a data byte of ") + byte;
        break;
    case Damage::Kind::Length:
        what = "a length that does not fit the file";
        break;
    case Damage::Kind::CutShort:
        what = "the file ending inside a track";
        break;
    case Damage::Kind::RunningStatus:
        what = "running status resumed after a meta or system exclusive event";
        break;
    }
    return what + " at byte " + std::to_string(damage.fileOffset);
}

std::string describe(const SongCut& cut)
{
    if (cut.reason == SongCut::Reason::LateEndOfTrack)
        return "the song ends at its last sound, " + formatDuration(cut.lengthUs) + ", instead of "
            + formatDuration(cut.endOfTrackUs) + " where its End-of-Track comes";
    // Every reason but LateEndOfTrack ends up here, and cut.damage is not read.
    return "the song ends at " + formatDuration(cut.lengthUs)
        + ", its last sound before notes stop coming regularly, instead of " + formatDuration(cut.endOfTrackUs);
}

std::string formatDuration(std::int64_t us)
{
    // Whole seconds, the fraction dropped: 59,999,999 us reads 0:59, not 1:00.
    const std::int64_t seconds = us / 1'000'000;
    char text[32];
    // From 3600 s on, minutes wrap at 60: 5238 s gives 1, 87 % 60 = 27 and 18, so 1:27:18.
    if (seconds < 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

}
