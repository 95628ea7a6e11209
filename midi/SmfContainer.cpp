#include "midi/SmfContainer.h"

#include "midi/MidiFile.h"

#include <algorithm>
#include <cstring>

namespace velmora::midi::detail {
namespace {

bool hasTag(std::span<const std::uint8_t> bytes, std::size_t at, const char* tag)
{
    return bytes.size() >= at + 4 && std::memcmp(bytes.data() + at, tag, 4) == 0;
}

std::uint32_t bigEndian32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint32_t littleEndian32(const std::uint8_t* p)
{
    return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

// Four printable ASCII characters and room for a size: a chunk header.
bool looksLikeChunk(std::span<const std::uint8_t> bytes, std::size_t at)
{
    if (bytes.size() < at + 8)
        return false;
    return std::all_of(bytes.data() + at, bytes.data() + at + 4, [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; });
}

struct Smf {
    std::span<const std::uint8_t> bytes;
    std::size_t fileOffset = 0;
};

// A RIFF RMID file carries the MIDI file in its 'data' chunk.
Smf unwrapRiff(std::span<const std::uint8_t> bytes, const std::string& name)
{
    if (!hasTag(bytes, 0, "RIFF"))
        return {bytes, 0};
    if (!hasTag(bytes, 8, "RMID"))
        throw MidiFileError(name + ": not a MIDI file (a RIFF file of another kind)");
    std::size_t pos = 12;
    while (bytes.size() - pos >= 8) {
        const std::size_t size = littleEndian32(bytes.data() + pos + 4);
        const std::size_t start = pos + 8;
        // The MIDI file runs to the end of the RIFF file: writers that got
        // the data chunk's size wrong (shorter than the MIDI data) are
        // common, and the track chunks carry their own sizes. A chunk after
        // it (LIST) is no track chunk and is skipped.
        if (hasTag(bytes, pos, "data"))
            return {bytes.subspan(start), start};
        if (size >= bytes.size() - start)
            break;
        pos = start + size + (size & 1);  // RIFF chunks are padded to even sizes
    }
    throw MidiFileError(name + ": the RIFF MIDI file holds no 'data' chunk");
}

}

SmfLayout readLayout(std::span<const std::uint8_t> file, const std::string& name)
{
    if (file.empty())
        throw MidiFileError(name + ": the file is empty");
    const Smf smf = unwrapRiff(file, name);
    const auto bytes = smf.bytes;
    if (!hasTag(bytes, 0, "MThd"))
        throw MidiFileError(name + ": not a MIDI file (no MThd header)");
    if (bytes.size() < 8)
        throw MidiFileError(name + ": the file ends inside the MThd header");
    const std::size_t headerSize = bigEndian32(bytes.data() + 4);
    if (headerSize < 6)
        throw MidiFileError(name + ": the MThd header is " + std::to_string(headerSize)
                            + " bytes long, too short for a MIDI header (6 bytes)");
    if (bytes.size() < 8 + 6)
        throw MidiFileError(name + ": the file ends inside the MThd header");

    const std::uint8_t* header = bytes.data() + 8;
    SmfLayout layout;
    layout.format = (header[0] << 8) | header[1];
    layout.division = static_cast<std::uint16_t>((header[4] << 8) | header[5]);
    // The header's track count is not used: files that say 0, or fewer
    // tracks than they hold, play every MTrk chunk there is.
    if (layout.format > 2)
        throw MidiFileError(name + ": unknown MIDI file format " + std::to_string(layout.format)
                            + " (only 0, 1 and 2 exist)");

    // A longer header may carry fields from a later revision: skip them.
    // A length that runs past the file, or does not end at a chunk where 6
    // would, is damage: the header is then taken as the usual 6 bytes.
    std::size_t end = 8 + std::min(headerSize, bytes.size() - 8);
    if (headerSize != 6 && !looksLikeChunk(bytes, end) && looksLikeChunk(bytes, 8 + 6)) {
        end = 8 + 6;
        layout.headerDamage = Damage{Damage::Kind::Length, 0, smf.fileOffset + 4, 0};
    }
    layout.bytes = bytes;
    layout.fileOffset = smf.fileOffset;
    layout.firstChunk = end;
    return layout;
}

std::optional<TrackChunk> nextTrackChunk(const SmfLayout& layout, std::size_t& pos, int number)
{
    const auto bytes = layout.bytes;
    while (pos <= bytes.size() && bytes.size() - pos >= 8) {
        const std::size_t size = bigEndian32(bytes.data() + pos + 4);
        const std::size_t start = pos + 8;
        const bool cutShort = size > bytes.size() - start;
        const std::size_t available = cutShort ? bytes.size() - start : size;
        const bool isTrack = hasTag(bytes, pos, "MTrk");
        pos = start + available;
        if (isTrack)
            return TrackChunk{bytes.subspan(start, available), cutShort, layout.fileOffset + start, number};
    }
    return std::nullopt;
}

}
