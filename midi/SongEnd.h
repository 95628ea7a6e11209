#pragma once

// Decides where a song ends when its End-of-Track does not say it well:
// long after the last sound, or after a stretch of near-silence that a
// reading out of step with damaged bytes makes.

#include "midi/Damage.h"
#include "midi/Event.h"
#include "midi/SoundEvents.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace velmora::midi {

// End-of-Track this long after the last sound is not part of the music: the
// song ends at its last sound. Files end a beat or a bar after it, seconds at
// most; the longest tail the sequencer plays is as long.
inline constexpr std::int64_t kLateEndOfTrackUs = 10'000'000;

// A drum note sounds as long as its sample rings, whatever its note-off
// says: a note-off on the drum channel counts as the song's sound at most
// this long after the channel's last note start. A drum note released
// minutes after the music would otherwise leave minutes of silence.
inline constexpr std::int64_t kDrumSoundUs = 5'000'000;

// A cut song ends this long after its sound has died away.
inline constexpr std::int64_t kCutTailUs = 3'000'000;

// Near-silence: a stretch of at least kSparseStretchUs in which notes start
// less than once every kSparseGapUs (from each start, fewer than
// kSparseStretchUs / kSparseGapUs more in the next kSparseStretchUs), with
// at least one gap of kSparseGapUs. A reading out of step makes it of data
// bytes taken for delta times: notes every half minute, gaps of an hour.
// Music played as written has rests like that too; only when the stretch
// begins, ends or holds a place where the reader recovered from damage is
// it taken for a reading out of step and cut off.
inline constexpr std::int64_t kSparseStretchUs = 60'000'000;
inline constexpr std::int64_t kSparseGapUs = 10'000'000;

// Notes starting within this of the first of them count as one start (a
// chord, a run), so the memory needed stays a few bytes per second of song.
inline constexpr std::int64_t kStartGroupUs = 1'000'000;

class SongEndFinder {
public:
    // `damage` in time order: the recoveries, known before the events.
    explicit SongEndFinder(std::vector<Damage> damage);

    // Every event of the song, in time order; those SoundEvents::matters()
    // is false for may be left out. Not needed without damage points.
    void add(const Event& event);

    // Where the song ends given the time End-of-Track puts its end at and
    // that of its last sound (-1: none), or nothing when it ends at
    // End-of-Track.
    std::optional<SongCut> finish(std::int64_t endOfTrackUs, std::int64_t lastSoundUs);

    // The damage points given, for the song to keep once finished.
    std::vector<Damage> takeDamage() { return std::move(damage_); }

private:
    void sound(std::int64_t timeUs);
    std::optional<SongCut> cutAtDamage(std::int64_t endOfTrackUs) const;

    struct Start {
        std::int64_t timeUs;     // the first note of the group
        std::int64_t lastSound;  // the last sound from it until the next group starts
    };
    std::vector<Start> starts_;
    std::vector<Damage> damage_;
    std::vector<std::int64_t> soundBeforeDamage_;  // per damage point: the last sound at or before it, or -1
    std::size_t nextDamage_ = 0;
    std::int64_t lastSound_ = -1;
    SoundEvents sounds_;
};

// The cut for End-of-Track more than kLateEndOfTrackUs after the last sound
// (-1: none), or nothing. What finish() gives for a song without damage.
std::optional<SongCut> lateEndOfTrack(std::int64_t endOfTrackUs, std::int64_t lastSoundUs);

}
