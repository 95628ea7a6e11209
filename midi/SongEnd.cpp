#include "midi/SongEnd.h"

namespace velmora::midi {

SongEndFinder::SongEndFinder(std::vector<Damage> damage)
    : damage_(std::move(damage))
    , soundBeforeDamage_(damage_.size(), -1)
{ }

void SongEndFinder::add(const Event& event)
{
    // A damage point is passed once a later event comes: events at its
    // own time count as before it.
    while (nextDamage_ < damage_.size() && damage_[nextDamage_].timeUs < event.timeUs)
        soundBeforeDamage_[nextDamage_++] = lastSound_;

    if (SoundEvents::startsNote(event.status, event.data2)
        && (starts_.empty() || event.timeUs - starts_.back().timeUs >= kStartGroupUs))
        starts_.push_back({event.timeUs, event.timeUs});
    if (sounds_.sounds(event.status, event.data1, event.data2))
        sound(event.timeUs);
}

void SongEndFinder::sound(std::int64_t timeUs)
{
    lastSound_ = timeUs;
    if (!starts_.empty())
        starts_.back().lastSound = timeUs;
}

std::optional<SongCut> SongEndFinder::finish(std::int64_t endOfTrackUs, std::int64_t lastSoundUs)
{
    while (nextDamage_ < damage_.size())
        soundBeforeDamage_[nextDamage_++] = lastSound_;
    if (lastSoundUs < 0)
        return std::nullopt;
    if (!starts_.empty()) {
        if (auto cut = cutAtDamage(endOfTrackUs))
            return cut;
    }
    return lateEndOfTrack(endOfTrackUs, lastSoundUs);
}

std::optional<SongCut> lateEndOfTrack(std::int64_t endOfTrackUs, std::int64_t lastSoundUs)
{
    if (lastSoundUs < 0 || endOfTrackUs - lastSoundUs <= kLateEndOfTrackUs)
        return std::nullopt;
    return SongCut{SongCut::Reason::LateEndOfTrack, endOfTrackUs, lastSoundUs, std::nullopt};
}

// Stretches of near-silence in time order: runs of note starts from each
// of which fewer notes start in the next kSparseStretchUs than one per
// kSparseGapUs, each running to the start after it (or End-of-Track). The
// first at least kSparseStretchUs long that holds a damage point, or
// follows one that came after the start before it, ends the song at its
// last sound before the near-silence: the sound up to the damage when the
// damage comes before the run's first long gap has begun, else the sound
// of the notes that start that gap. Past the damage the reading may be out
// of step, and notes that began before it never end.
std::optional<SongCut> SongEndFinder::cutAtDamage(std::int64_t endOfTrackUs) const
{
    const std::size_t count = starts_.size();
    const auto startAt = [&](std::size_t i) { return i < count ? starts_[i].timeUs : endOfTrackUs; };
    constexpr std::size_t kMaxStartsInWindow = kSparseStretchUs / kSparseGapUs - 1;
    std::size_t windowEnd = 0;  // the first start past the window of the start looked at
    const auto sparseFrom = [&](std::size_t i) {
        windowEnd = std::max(windowEnd, i + 1);
        while (windowEnd < count && starts_[windowEnd].timeUs <= starts_[i].timeUs + kSparseStretchUs)
            ++windowEnd;
        return windowEnd - i - 1 <= kMaxStartsInWindow;
    };

    std::size_t d = 0;
    for (std::size_t first = 0; first < count; ++first) {
        if (!sparseFrom(first))
            continue;
        std::size_t next = first + 1;  // the start that ends the run
        while (next < count && sparseFrom(next))
            ++next;
        std::size_t gap = first;  // the start of the run's first long gap
        while (gap < next && startAt(gap + 1) - startAt(gap) < kSparseGapUs)
            ++gap;
        const std::int64_t after = first > 0 ? startAt(first - 1) : startAt(first) - 1;
        const std::int64_t to = startAt(next);
        if (gap < next && to - startAt(first) >= kSparseStretchUs) {
            while (d < damage_.size() && damage_[d].timeUs <= after)
                ++d;
            if (d < damage_.size() && damage_[d].timeUs <= to) {
                const std::int64_t at = damage_[d].timeUs;
                const bool beforeTheGap = at < startAt(gap + 1) && at != startAt(gap);
                const std::int64_t end = beforeTheGap ? soundBeforeDamage_[d] : starts_[gap].lastSound;
                if (end < endOfTrackUs)
                    return SongCut{SongCut::Reason::Damage, endOfTrackUs, end, damage_[d]};
                return std::nullopt;
            }
        }
        first = next - 1;
    }
    return std::nullopt;
}

}
