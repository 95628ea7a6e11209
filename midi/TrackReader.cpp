#include "midi/TrackReader.h"

#include "midi/DamageScan.h"
#include "midi/MidiFile.h"
#include "midi/SoundEvents.h"
#include "midi/arrange/LoopMarks.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <string_view>

namespace velmora::midi::detail {
namespace {

// Thrown inside this file when an event needs more bytes than the chunk holds.
struct OutOfData { };

class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes, std::size_t pos = 0) : bytes_(bytes), pos_(pos) { }

    bool atEnd() const { return pos_ >= bytes_.size(); }
    std::size_t pos() const { return pos_; }
    std::span<const std::uint8_t> rest() const { return bytes_.subspan(pos_); }

    std::uint8_t peek() const
    {
        if (atEnd())
            throw OutOfData{};
        return bytes_[pos_];
    }

    std::uint8_t next()
    {
        const std::uint8_t b = peek();
        ++pos_;
        return b;
    }

    std::span<const std::uint8_t> take(std::uint32_t count)
    {
        if (count > bytes_.size() - pos_)
            throw OutOfData{};
        const auto part = bytes_.subspan(pos_, count);
        pos_ += count;
        return part;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Channel 10, where General MIDI plays drums.
constexpr int kDrumChannel = 9;

}

class TrackParser {
public:
    TrackParser(const TrackChunk& chunk, EventSink* sink, const std::string& name)
        : chunk_(chunk)
        , in_(chunk.body)
        , sink_(sink)
        , name_(name)
    { }

    Track run()
    {
        while (step()) { }
        return std::move(track_);
    }

    // Reads one event; false once the track has ended.
    bool step()
    {
        if (ended_)
            return false;
        try {
            if (in_.atEnd() || !readEvent())
                end();
        } catch (const OutOfData&) {
            if (!chunk_.cutShort)
                damaged("the event runs past the end of the track");
            // The file was cut inside this event: keep what came before it.
            in_ = Cursor(chunk_.body, eventStart_);
            noteDamage(Damage::Kind::CutShort, track_.endTick, 0);
            end();
        }
        return !ended_;
    }

private:
    void end()
    {
        ended_ = true;
        if (reachedEnd_)
            track_.endOfTrackAt = in_.pos();
        closeSysex();
    }

    [[noreturn]] void damaged(const std::string& fault) const
    {
        throw MidiFileError(name_ + ": track " + std::to_string(chunk_.number) + " is damaged: " + fault + " (at byte "
                            + std::to_string(chunk_.fileOffset + eventStart_) + ")");
    }

    std::uint32_t readVarLen()
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = in_.next();
            value = (value << 7) | (b & 0x7F);
            if (b < 0x80)
                return value;
        }
        damaged("a variable-length number is longer than 4 bytes");
    }

    // Returns false at End-of-Track.
    bool readEvent()
    {
        eventStart_ = in_.pos();
        const std::int64_t tick = track_.endTick + readVarLen();
        if (tick > kMaxTick)
            throw MidiFileError(name_ + ": track " + std::to_string(chunk_.number) + " lasts longer than 24 hours");

        std::uint8_t status = in_.peek();
        // A stray system byte is skipped with the data bytes it defines. It
        // either stood between a delta time and its event's status (the
        // status follows at once) or was an event of its own (a delta time
        // follows). Only a whole event at this point counts as the first:
        // taking a status byte for the start of a delta time is what puts a
        // reader out of step, reading hours of silence from data bytes.
        while (isStraySystemByte(status)) {
            noteDamage(Damage::Kind::StrayStatus, tick, status);
            in_.next();
            if (isUndefinedStatus(status)) {
                // A damaged channel status (F5 where 95 belongs): its data
                // bytes are skipped with it, as the message cannot be told.
                if (const int lost = dataBytesOfALostMessage(in_.rest())) {
                    in_.take(static_cast<std::uint32_t>(lost));
                    track_.endTick = tick;
                    return true;
                }
            }
            skipStraySystemBytes(status);
            if (in_.atEnd() || !wholeEventFollows(in_.rest())) {
                track_.endTick = tick;
                return true;
            }
            status = in_.peek();
        }
        if (status < 0x80) {
            if (runningStatus_ == 0)
                damaged("a data byte comes before any status byte");
            // Kept, but where a damaged status byte made a meta or sysex
            // event of what followed, this is where the reading goes on
            // out of step: worth knowing when silence follows.
            if (!runningStatusInForce_)
                noteDamage(Damage::Kind::RunningStatus, tick, status);
            status = runningStatus_;
        } else {
            in_.next();
        }
        runningStatusInForce_ = status < 0xF0;

        bool more = true;
        if (status < 0xF0) {
            readChannelMessage(tick, status);
        } else if (status == 0xF0) {
            const auto packet = in_.take(readVarLen());
            closeSysex();
            openSysex(tick, packet);
        } else if (status == 0xF7) {
            readEscape(tick, in_.take(readVarLen()));
        } else if (status == 0xFF) {
            more = readMeta(tick);
        }
        // Running status survives meta, sysex and stray system bytes: files in
        // the wild rely on it although a strict reading says it should not.
        track_.endTick = tick;
        return more;
    }

    void readChannelMessage(std::int64_t tick, std::uint8_t status)
    {
        // Data bytes are read by count, not by their top bit: some files
        // carry values above 0x7F, which are masked rather than lost.
        const std::size_t damageBefore = track_.damageCount;
        const std::uint8_t data1 = dataByte(tick);
        const std::uint8_t data2 = channelDataBytes(status) == 2 ? dataByte(tick) : 0;
        runningStatus_ = status;
        closeSysex();
        // A controller's damaged value is no value at all: masked, the 80
        // that a writer made of 128 would turn volume or expression off for
        // the whole song. The message is left out and the controller keeps
        // what it had, as a synthesizer refuses a value over 127.
        if ((status & 0xF0) == 0xB0 && track_.damageCount != damageBefore)
            return;
        if (sounds_.sounds(status, data1, data2)) {
            // A drum's note-off (or pedal) ends nothing one can hear: its
            // sound is its sample's. Kept apart, to be counted only near
            // the drum notes.
            const bool drum = (status & 0x0F) == kDrumChannel;
            if (!drum || SoundEvents::startsNote(status, data2))
                track_.lastSoundTick = tick;
            if (drum)
                (SoundEvents::startsNote(status, data2) ? track_.lastDrumStartTick : track_.lastDrumEndTick) = tick;
        }
        if (SoundEvents::startsNote(status, data2)) {
            track_.hasNotes = true;
            if (track_.firstNoteTick < 0)
                track_.firstNoteTick = tick;
        }
        if ((status & 0xF0) == 0xB0 && data1 == kLoopController && track_.loopControllerTick < 0)
            track_.loopControllerTick = tick;
        ++track_.eventCount;
        if (sink_)
            sink_->channel(tick, status, data1, data2);
    }

    // A byte of 0xF8-0xFE here is a damaged data byte like any other above
    // 0x7F, not an interleaved real-time message: those belong to a live
    // MIDI stream, not a file. Skipping it would take the byte after it for
    // this value and put the reading out of step.
    std::uint8_t dataByte(std::int64_t tick)
    {
        const std::uint8_t b = in_.peek();
        if (b >= 0x80)
            noteDamage(Damage::Kind::DataByte, tick, b);
        in_.next();
        return b & 0x7F;
    }

    // Keeps where the reading got past damage at the cursor.
    void noteDamage(Damage::Kind kind, std::int64_t tick, std::uint8_t byte)
    {
        ++track_.damageCount;
        auto& kept = track_.damage;
        if (kept.size() == kMaxTrackDamage || (!kept.empty() && kept.back().first == tick))
            return;
        kept.push_back({tick, Damage{kind, byte, chunk_.fileOffset + in_.pos(), 0}});
    }

    bool readMeta(std::int64_t tick)
    {
        const std::uint8_t type = in_.next();
        const auto data = in_.take(readVarLen());
        closeSysex();
        keepFirstText(type, data);
        if (type == 0x06)
            keepLoopMarker(tick, data);
        if (type == 0x51 && data.size() >= 3) {
            const std::uint32_t tempo = (std::uint32_t{data[0]} << 16) | (data[1] << 8) | data[2];
            if (tempo > 0)  // a zero tempo would stop time; ignore it
                track_.tempos.push_back({tick, tempo});
        }
        reachedEnd_ = type == 0x2F;
        return !reachedEnd_;
    }

    void keepLoopMarker(std::int64_t tick, std::span<const std::uint8_t> data)
    {
        const std::string text = trimmedText(data);
        const auto is = [&](std::string_view name) {
            return std::equal(text.begin(), text.end(), name.begin(), name.end(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            });
        };
        std::int64_t* slot = is("loopStart") ? &track_.loopStartMarkerTick
            : is("loopEnd")                  ? &track_.loopEndMarkerTick
                                             : nullptr;
        if (slot && *slot < 0)
            *slot = tick;
    }

    void keepFirstText(std::uint8_t type, std::span<const std::uint8_t> data)
    {
        std::string* slot = type == 0x01 ? &track_.firstText
            : type == 0x02               ? &track_.copyright
            : type == 0x03               ? &track_.name
                                         : nullptr;
        if (!slot || !slot->empty())
            return;
        *slot = trimmedText(data);
    }

    // Files pad texts with blanks and NULs; a text of nothing else is none.
    static std::string trimmedText(std::span<const std::uint8_t> data)
    {
        std::size_t begin = 0, end = data.size();
        const auto blank = [](std::uint8_t c) { return c == 0 || c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
        while (begin < end && blank(data[begin]))
            ++begin;
        while (end > begin && blank(data[end - 1]))
            --end;
        return {data.begin() + static_cast<std::ptrdiff_t>(begin), data.begin() + static_cast<std::ptrdiff_t>(end)};
    }

    void skipStraySystemBytes(std::uint8_t status)
    {
        // Skip the data bytes the status defines, stopping at anything that
        // cannot be a data byte so the next event still lines up.
        for (int i = 0; i < kSystemDataBytes[status - 0xF0] && !in_.atEnd() && in_.peek() < 0x80; ++i)
            in_.next();
    }

    // An F7 packet either continues an open system exclusive message or
    // carries raw bytes; raw bytes that form a whole F0 message are kept,
    // anything else is not for the synthesizer.
    void readEscape(std::int64_t tick, std::span<const std::uint8_t> packet)
    {
        if (sysexOpen_) {
            appendSysex(packet);
        } else if (!packet.empty() && packet[0] == 0xF0) {
            openSysex(tick, packet.subspan(1));
        }
    }

    void openSysex(std::int64_t tick, std::span<const std::uint8_t> packet)
    {
        sysexOpen_ = true;
        sysexTick_ = tick;
        pendingSysex_.clear();
        appendSysex(packet);
    }

    void appendSysex(std::span<const std::uint8_t> packet)
    {
        const bool last = !packet.empty() && packet.back() == 0xF7;
        if (last)
            packet = packet.first(packet.size() - 1);
        pendingSysex_.insert(pendingSysex_.end(), packet.begin(), packet.end());
        if (last)
            closeSysex();
    }

    // A message without its closing F7 ends at the next other event or at
    // the end of the track. Empty messages are dropped.
    void closeSysex()
    {
        if (!sysexOpen_)
            return;
        sysexOpen_ = false;
        if (pendingSysex_.empty())
            return;
        ++track_.eventCount;
        ++track_.sysexCount;
        if (sink_)
            sink_->systemExclusive(sysexTick_, std::move(pendingSysex_));
        pendingSysex_ = {};
    }

    const TrackChunk& chunk_;
    Cursor in_;
    EventSink* sink_;
    const std::string& name_;
    Track track_;
    std::size_t eventStart_ = 0;
    std::uint8_t runningStatus_ = 0;
    SoundEvents sounds_;
    bool runningStatusInForce_ = false;  // no meta or sysex event since the last channel message
    bool reachedEnd_ = false;
    bool ended_ = false;
    bool sysexOpen_ = false;
    std::int64_t sysexTick_ = 0;
    std::vector<std::uint8_t> pendingSysex_;
};

Track readTrack(const TrackChunk& chunk, EventSink* sink, const std::string& name)
{
    return TrackParser(chunk, sink, name).run();
}

TrackStream::TrackStream(const TrackChunk& chunk, EventSink& sink, const std::string& name)
    : parser_(std::make_unique<TrackParser>(chunk, &sink, name))
{ }

TrackStream::~TrackStream() = default;
TrackStream::TrackStream(TrackStream&&) noexcept = default;

bool TrackStream::step()
{
    return parser_->step();
}

}
