/*
 * Works out how a song plays once looped, transposed, sped up or trimmed, then writes its events
 * anew. Both entry points first build a Timeline, which settles loop, trim and length and refuses
 * what would last too long, so the length given without events equals the one played. When
 * looping, the events before the loop go out once, then the loop's events over and over, with
 * releases and restored state at each jump, until that length is reached.
 */
#include "midi/arrange/Arrangement.h"

#include "midi/arrange/LoopPoints.h"
#include "midi/arrange/LoopRestore.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>

namespace velmora::midi {

namespace {

constexpr int kDrumChannel = 9;
constexpr int kSustain = 64;
constexpr int kSostenuto = 66;

// Where song times go: past the trimmed start, at the arranged speed, and
// (looping) how long it all lasts.
struct Timeline {
    std::int64_t trimUs = 0;
    double tempo = 1.0;
    std::optional<LoopPoints> loop;
    std::int64_t lengthUs = 0;

    // Times before the trim land on 0, so the events there are still sent. With trimUs 1,000,000
    // and tempo 2, song time 5,000,000 becomes 2,000,000.
    std::int64_t at(std::int64_t songUs) const
    {
        return std::llround(static_cast<double>(std::max<std::int64_t>(songUs - trimUs, 0)) / tempo);
    }
};

Timeline timeline(const SongInfo& song, const Arrangement& arrangement, const std::string& name)
{
    Timeline t;
    t.tempo = arrangement.tempo;
    if (arrangement.loops > 0) {
        t.loop = findLoopPoints(song);
        if (t.loop)
            requireLoopLength(*t.loop, name);
    }
    // The trim never goes past the loop's start: with the loop at 3 s and the first note at 5 s,
    // cutting 5 s would make the first pass 2 s shorter than the later ones.
    if (arrangement.trimStart && song.firstNoteUs > 0)
        t.trimUs = t.loop ? std::min(song.firstNoteUs, t.loop->startUs) : song.firstNoteUs;
    if (t.loop) {
        const std::int64_t loopUs = t.loop->endUs - t.loop->startUs;
        // The fade is in played time and so is added after the division by tempo: a loop from 10 s
        // to 30 s played twice at tempo 2 with an 8 s fade gives (10 + 40) / 2 + 8 = 33 s.
        t.lengthUs = t.at(t.loop->startUs + arrangement.loops * loopUs) + arrangement.fadeUs;
    } else {
        t.lengthUs = t.at(song.lengthUs);
    }
    if (t.lengthUs > kMaxSongLengthUs) {
        char how[64];
        std::snprintf(how, sizeof how, "%d loops at tempo %g", arrangement.loops, arrangement.tempo);
        throw MidiFileError(name + ": played with " + how + " the song would last longer than 24 hours");
    }
    return t;
}

SongInfo arrangedInfo(SongInfo song, const Arrangement& arrangement, const Timeline& t)
{
    song.lengthUs = t.lengthUs;
    // A negative time stays as it is, since at() would turn it into a note at 0.
    if (song.firstNoteUs >= 0)
        song.firstNoteUs = t.at(song.firstNoteUs);
    if (t.loop)
        song.fadeOutUs = arrangement.fadeUs;
    song.loopsMissing = arrangement.loops > 0 && !t.loop;
    return song;
}

// Writes the arranged events, keeping track of the notes and pedals they
// leave sounding, so a jump back can release them.
class ArrangedEvents {
public:
    ArrangedEvents(EventList& out, int transpose, const std::string& name)
        : out_(out)
        , transpose_(transpose)
        , name_(name)
    { }

    void add(Event e, std::int64_t timeUs)
    {
        const int channel = e.status & 0x0F;
        const int kind = e.status & 0xF0;
        if ((kind == 0x80 || kind == 0x90 || kind == 0xA0) && channel != kDrumChannel && transpose_ != 0) {
            const int key = static_cast<int>(e.data1) + transpose_;
            if (key < 0 || key > 127)
                return;  // off the keyboard: neither its on nor its off plays
            e.data1 = static_cast<std::uint64_t>(key);
        }
        e.timeUs = timeUs;
        // Counted, not flagged, as a key struck twice needs two releases. A note-on with velocity
        // 0 falls to the next branch as a note-off; a note-off with nothing sounding is written
        // but not counted, so the counts cannot drop below 0.
        if (kind == 0x90 && e.data2 > 0) {
            ++sounding_[channel][e.data1];
            ++soundingNotes_;
        } else if ((kind == 0x80 || kind == 0x90) && sounding_[channel][e.data1] > 0) {
            --sounding_[channel][e.data1];
            --soundingNotes_;
        } else if (kind == 0xB0 && e.data1 == kSustain)
            sustain_[channel] = e.data2 >= 64;
        else if (kind == 0xB0 && e.data1 == kSostenuto)
            sostenuto_[channel] = e.data2 >= 64;
        push(e);
    }

    // Pedals up and every sounding note released, as the jump back begins.
    void releaseAll(std::int64_t timeUs)
    {
        for (int channel = 0; channel < 16; ++channel) {
            const auto status = static_cast<std::uint64_t>(0xB0 | channel);
            // add clears the pedal's flag as it writes the lift, so a later jump lifts it only if
            // it was pressed again.
            if (sustain_[channel])
                add({0, status, kSustain, 0}, timeUs);
            if (sostenuto_[channel])
                add({0, status, kSostenuto, 0}, timeUs);
            // A short loop jumps often: most jumps find nothing sounding.
            for (int key = 0; key < 128 && soundingNotes_ > 0; ++key) {
                // Already transposed: written as they stand.
                for (; sounding_[channel][key] > 0; --sounding_[channel][key], --soundingNotes_)
                    push({timeUs, static_cast<std::uint64_t>(0x80 | channel), static_cast<std::uint64_t>(key), 0});
            }
        }
    }

private:
    void push(const Event& e)
    {
        if (out_.size() == kMaxArrangedEvents)
            throw MidiFileError(name_ + ": looped so, the song would hold more than "
                                + std::to_string(kMaxArrangedEvents)
                                + " events; ask for fewer loops or a shorter fade");
        out_.push_back(e);
    }

    EventList& out_;
    const int transpose_;
    const std::string& name_;
    std::array<std::array<std::uint16_t, 128>, 16> sounding_{};
    std::size_t soundingNotes_ = 0;  // the sum of sounding_
    std::array<bool, 16> sustain_{};
    std::array<bool, 16> sostenuto_{};
};

}

SongInfo arrangeInfo(SongInfo song, const Arrangement& arrangement, const std::string& name)
{
    const Timeline t = timeline(song, arrangement, name);
    return arrangedInfo(std::move(song), arrangement, t);
}

Song arrange(const Song& song, const Arrangement& arrangement, const std::string& name)
{
    const Timeline t = timeline(song, arrangement, name);
    Song arranged;
    static_cast<SongInfo&>(arranged) = arrangedInfo(song, arrangement, t);
    // Events refer to these payloads by index, so every pass can reuse them.
    arranged.sysex = song.sysex;
    ArrangedEvents out(arranged.events, arrangement.transpose, name);
    if (!t.loop) {
        arranged.events.reserve(song.events.size());
        for (const Event e : song.events)
            out.add(e, t.at(e.timeUs));
        return arranged;
    }

    const LoopPoints& loop = *t.loop;
    std::size_t first = 0;  // the loop's first event
    for (const Event e : song.events) {
        if (e.timeUs >= loop.startUs)
            break;
        out.add(e, t.at(e.timeUs));
        ++first;
    }
    std::size_t last = first;  // one past its last
    while (last < song.events.size() && song.events[last].timeUs < loop.endUs)
        ++last;
    const std::vector<Event> restore = loopRestoreEvents(song.events, loop.startUs, loop.endUs);

    // Pass k plays the loop k loop lengths later; the fade plays on into
    // the pass it ends in.
    const std::int64_t loopUs = loop.endUs - loop.startUs;
    // With a loop from 10 s to 30 s, 2 loops, an 8 s fade and tempo 1 the length is 58 s: passes
    // start at 10, 30 and 50 s, and the third stops at 58 s. Without a fade the jump at 50 s meets
    // the length and ends the song. The jump test also ends a loop that holds no events.
    for (std::int64_t pass = 0;; ++pass) {
        const std::int64_t shiftUs = pass * loopUs;
        if (pass > 0) {
            const std::int64_t jumpUs = t.at(loop.startUs + shiftUs);
            if (jumpUs >= t.lengthUs)
                break;
            // Release comes before restore: the other way round, pedals just pressed again would
            // be lifted.
            out.releaseAll(jumpUs);
            for (const Event& e : restore)
                out.add(e, jumpUs);
        }
        for (std::size_t i = first; i < last; ++i) {
            const Event e = song.events[i];
            const std::int64_t at = t.at(e.timeUs + shiftUs);
            if (at >= t.lengthUs)
                return arranged;
            out.add(e, at);
        }
    }
    return arranged;
}

}
