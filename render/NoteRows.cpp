/*
 * Turns songs' MIDI events into rows that say when each note is struck and released, and writes
 * them as CSV. targetNoteRows names the stems and calls songNoteRows for each song, which replays
 * the events through a NoteFollower holding the pedals, programs and sounding notes of 16
 * channels. While a song is followed, frames are at the card's rate and counted from the song's
 * own start; afterwards they are shifted to its place in the target and converted to the target's
 * rate.
 */
#include "render/NoteRows.h"

#include "codec/AtomicFileWriter.h"
#include "engine/AudioFormat.h"
#include "render/StemChannels.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <span>
#include <sstream>
#include <stdexcept>

namespace velmora::render {

namespace {

constexpr int kChannels = 16;
constexpr int kDrumChannel = 9;

// A note the synthesizer has been sent and not yet told to release.
struct Sounding {
    // An index, not a pointer: the rows' vector may move its elements as it grows.
    std::size_t row = 0;
    bool keyDown = true;       // no note-off yet
    bool bySostenuto = false;  // held by the sostenuto pedal
};

// What a channel's later events depend on. Program and bank are copied into a row when its note is
// struck, so a change afterwards leaves sounding notes as they are.
struct ChannelState {
    int program = 0;
    int bank = 0;
    bool sustain = false;
    bool sostenuto = false;
};

// Whether a system exclusive message is a General MIDI System On (level 1
// or 2), which the synthesizer answers with a reset that cuts every sound.
bool isGmSystemOn(const std::vector<std::uint8_t>& payload)
{
    // The payload starts after the F0 byte. Byte 1, the device ID, may be anything: 7E 7F 09 01
    // matches, while 7E 7F 09 02 (General MIDI off) does not.
    return payload.size() >= 4 && payload[0] == 0x7E && payload[2] == 0x09
        && (payload[3] == 0x01 || payload[3] == 0x03);
}

// Follows one song's events as the synthesizer hears them and ends each
// note where it is released.
class NoteFollower {
public:
    // Both vectors belong to the caller and grow in step: ends[i] is the release of rows[i].
    NoteFollower(std::vector<NoteRow>& rows, std::vector<std::int64_t>& ends) : rows_(rows), ends_(ends) { }

    void noteOn(int channel, int pitch, int velocity, std::int64_t frame, const std::string& stem)
    {
        // A key struck again ends what still sounds of it.
        end(channel, pitch, frame);
        const ChannelState& state = channels_[static_cast<std::size_t>(channel)];
        rows_.push_back(
            {stem, channel + 1, state.program, state.bank, channel == kDrumChannel, pitch, velocity, frame, 0});
        ends_.push_back(frame);
        sounding_[key(channel, pitch)] = {rows_.size() - 1, true, false};
    }

    void noteOff(int channel, int pitch, std::int64_t frame)
    {
        const auto found = sounding_.find(key(channel, pitch));
        if (found == sounding_.end() || !found->second.keyDown)
            return;
        found->second.keyDown = false;
        const ChannelState& state = channels_[static_cast<std::size_t>(channel)];
        // A note that a pedal holds stays in the map with its key up, until the pedal lets go, the
        // key is struck again or everything is ended.
        if (!found->second.bySostenuto && !state.sustain)
            finish(found, frame);
    }

    void control(int channel, int controller, int value, std::int64_t frame)
    {
        ChannelState& state = channels_[static_cast<std::size_t>(channel)];
        const bool down = value >= 64;
        switch (controller) {
        case 0:
            state.bank = value;
            break;
        case 64:
            state.sustain = down;
            // Only notes whose key is up end here; those the sostenuto pedal caught wait for it.
            if (!down)
                releaseWhere(channel, frame, [](const Sounding& s) { return !s.keyDown && !s.bySostenuto; });
            break;
        case 66:
            // The pedal catches just the keys that are down at the moment it is pressed. Acting on
            // the change alone keeps a repeated value, 127 after 100 say, from catching keys
            // struck since.
            if (down && !state.sostenuto)
                forEach(channel, [](Sounding& s) { s.bySostenuto = s.keyDown; });
            if (!down && state.sostenuto) {
                // The marks go first, then whatever has its key up ends, unless the sustain pedal
                // is down and takes those notes over.
                forEach(channel, [](Sounding& s) { s.bySostenuto = false; });
                if (!state.sustain)
                    releaseWhere(channel, frame, [](const Sounding& s) { return !s.keyDown; });
            }
            state.sostenuto = down;
            break;
        case 120:  // all sound off
            releaseWhere(channel, frame, [](const Sounding&) { return true; });
            break;
        case 123:  // all notes off: as a note-off for every key, pedals still holding
            for (int pitch = 0; pitch < 128; ++pitch)
                noteOff(channel, pitch, frame);
            break;
        }
    }

    void program(int channel, int program) { channels_[static_cast<std::size_t>(channel)].program = program; }

    // Everything still sounding ends at `frame`; with `reset`, the channels
    // are as a General MIDI reset leaves them.
    void endAll(std::int64_t frame, bool reset)
    {
        for (auto it = sounding_.begin(); it != sounding_.end();)
            it = finish(it, frame);
        if (reset)
            channels_ = {};
    }

private:
    using Map = std::map<int, Sounding>;
    // Keeps a channel's keys together in the map, so one range covers them: channel 9 has 1152 to
    // 1279, and its pitch 36 is 1188.
    static int key(int channel, int pitch) { return channel * 128 + pitch; }

    // Writes to ends_ and not to the row, whose offset songNoteRows fills in once the frame is
    // converted. Returns the entry after the erased one, so loops that finish notes must not
    // advance again.
    Map::iterator finish(Map::iterator it, std::int64_t frame)
    {
        ends_[it->second.row] = frame;
        return sounding_.erase(it);
    }

    void end(int channel, int pitch, std::int64_t frame)
    {
        if (const auto found = sounding_.find(key(channel, pitch)); found != sounding_.end())
            finish(found, frame);
    }

    template <typename Action>
    void forEach(int channel, Action action)
    {
        for (auto it = sounding_.lower_bound(key(channel, 0)); it != sounding_.end() && it->first < key(channel + 1, 0);
             ++it)
            action(it->second);
    }

    template <typename Test>
    void releaseWhere(int channel, std::int64_t frame, Test test)
    {
        for (auto it = sounding_.lower_bound(key(channel, 0));
             it != sounding_.end() && it->first < key(channel + 1, 0);)
            it = test(it->second) ? finish(it, frame) : std::next(it);
    }

    std::vector<NoteRow>& rows_;
    std::vector<std::int64_t>& ends_;
    std::array<ChannelState, kChannels> channels_{};
    Map sounding_;
};

// A frame at the card's rate as a frame at the target's, rounded as the
// recording's resampler rounds lengths.
std::int64_t targetFrame(std::int64_t cardFrame, int cardRate, int targetRate)
{
    if (cardRate == targetRate)
        return cardFrame;
    // Adding half the divisor rounds to the nearest frame: 100 at 44100 Hz is 108.84 at 48000 Hz,
    // and 4822050 / 44100 gives 109.
    return (cardFrame * targetRate + cardRate / 2) / cardRate;
}

void writeField(std::ostream& out, const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        out << text;
        return;
    }
    out << '"';
    for (const char c : text) {
        // A quote inside a quoted field is doubled: a"b becomes "a""b".
        if (c == '"')
            out << '"';
        out << c;
    }
    out << '"';
}

std::string seconds(std::int64_t frame, int rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(frame) / rate);
    return text;
}

}

std::vector<NoteRow> songNoteRows(const midi::Song& song, const SongPlacement& placement, int cardRate, int targetRate,
                                  const std::vector<std::string>& stemNames, const std::string& targetName)
{
    std::vector<NoteRow> rows;
    std::vector<std::int64_t> ends;  // at the card's rate, within the song
    NoteFollower follower(rows, ends);
    const auto stemOf = [&](int channel) -> const std::string& {
        return stemNames.empty() ? targetName : stemNames[static_cast<std::size_t>(channel)];
    };
    for (const midi::Event event : song.events) {
        // The sequencer sends each event at its own frame; from the song's
        // end on it only releases (a note struck there would end at once).
        const std::int64_t frame = engine::framesFromUs(event.timeUs, cardRate);
        // The break relies on the events being in time order. The end frame itself is excluded.
        if (frame >= placement.endFrame)
            break;
        const int channel = static_cast<int>(event.status & 0x0F);
        const int data1 = static_cast<int>(event.data1);
        const int data2 = static_cast<int>(event.data2);
        switch (event.status & 0xF0) {
        case 0x80:
            follower.noteOff(channel, data1, frame);
            break;
        case 0x90:
            // MIDI lets a note-on with velocity 0 stand for a note-off, so it gives no row and
            // velocities start at 1.
            if (data2 == 0)
                follower.noteOff(channel, data1, frame);
            else
                follower.noteOn(channel, data1, data2, frame, stemOf(channel));
            break;
        case 0xB0:
            follower.control(channel, data1, data2, frame);
            break;
        case 0xC0:
            follower.program(channel, data1);
            break;
        case 0xF0:
            // Statuses 0xF0 to 0xFF all land here, but only 0xF0 is a system exclusive message;
            // its index is checked before the lookup.
            if (event.status == 0xF0 && event.sysex() < song.sysex.size() && isGmSystemOn(song.sysex[event.sysex()]))
                follower.endAll(frame, true);
            break;
        }
    }
    // Whatever still sounds is released where the song ends or was cut.
    follower.endAll(placement.endFrame, false);
    // Runs before the sort, while ends[i] still belongs to rows[i]. Start and frame are added
    // before converting, since rounding each by itself drifts: from 44100 to 48000 Hz, 50 + 50
    // gives 109, but 54 + 54 only 108.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].offsetFrame = targetFrame(placement.startFrame + ends[i], cardRate, targetRate);
        rows[i].onsetFrame = targetFrame(placement.startFrame + rows[i].onsetFrame, cardRate, targetRate);
    }
    sortRows(rows);
    return rows;
}

std::vector<NoteRow> targetNoteRows(const std::vector<SongFile>& songs, const std::vector<SongPlacement>& placements,
                                    int cardRate, int targetRate, const std::filesystem::path& target,
                                    const NoteStems& stems)
{
    std::vector<std::string> stemNames;
    if (stems.stems) {
        // Indexed by MIDI channel from 0; a channel that gets no stem keeps an empty name.
        stemNames.resize(kChannels);
        for (const StemChannel& stem : stemChannels(songs, stems.naming))
            stemNames[static_cast<std::size_t>(stem.channel)] = stem.name + stems.extension;
    }
    const std::string targetName = target.filename().string();
    std::vector<NoteRow> rows;
    for (std::size_t i = 0; i < songs.size() && i < placements.size(); ++i) {
        auto songRows = songNoteRows(*songs[i].song, placements[i], cardRate, targetRate, stemNames, targetName);
        rows.insert(rows.end(), songRows.begin(), songRows.end());
    }
    // Each song's rows are sorted already, but converting to a lower rate can round the end of one
    // song and the start of the next onto one frame, where channel and pitch decide.
    sortRows(rows);
    return rows;
}

void sortRows(std::vector<NoteRow>& rows)
{
    // Stable, so rows equal in all four keys keep the order their notes were struck in.
    std::stable_sort(rows.begin(), rows.end(), [](const NoteRow& a, const NoteRow& b) {
        if (a.onsetFrame != b.onsetFrame)
            return a.onsetFrame < b.onsetFrame;
        if (a.channel != b.channel)
            return a.channel < b.channel;
        if (a.pitch != b.pitch)
            return a.pitch < b.pitch;
        return a.offsetFrame < b.offsetFrame;
    });
}

void writeNoteRowsCsv(std::ostream& out, const std::vector<NoteRow>& rows, int targetRate)
{
    out << "stem,channel,program,bank,is_drum,pitch,velocity,onset_s,offset_s,onset_frame,offset_frame\n";
    for (const NoteRow& row : rows) {
        writeField(out, row.stem);
        out << ',' << row.channel << ',' << row.program << ',' << row.bank << ',' << (row.isDrum ? 1 : 0) << ','
            << row.pitch << ',' << row.velocity << ',' << seconds(row.onsetFrame, targetRate) << ','
            << seconds(row.offsetFrame, targetRate) << ',' << row.onsetFrame << ',' << row.offsetFrame << '\n';
    }
}

std::filesystem::path notesFile(const std::filesystem::path& target)
{
    // Appended to the whole name, extension included: song.flac gives song.flac.notes.csv.
    return std::filesystem::path(target).concat(".notes.csv");
}

void saveNoteRows(const std::filesystem::path& file, const std::vector<NoteRow>& rows, int targetRate)
{
    std::ostringstream csv;
    writeNoteRowsCsv(csv, rows, targetRate);
    const std::string text = csv.str();
    // The span only points into `text`, which has to outlive the call.
    codec::writeFileAtomically(file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), -1, 0);
}

}
