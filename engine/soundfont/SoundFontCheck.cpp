/*
 * Finds out whether a file can be played and, if not, puts the reason into a few words.
 * soundFontFault runs from cheap to costly: the file's status and size, then the RIFF outline
 * (outlineFault), then a full load by the synthesizer that was chosen. The first fault ends the
 * check, so the later steps can count on what the earlier ones found. An EngineError from the load
 * becomes text here, and an empty string means that every step passed.
 */
#include "engine/soundfont/SoundFontCheck.h"

#include "engine/EngineError.h"
#include "engine/VelmoraSoundFonts.h"
#include "engine/soundfont/SoundFontPool.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace velmora::engine {

namespace {

std::uint32_t littleEndian32(const char* bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    // The top byte is widened before its shift: as an int, 0x80 << 24 would overflow. The lower
    // three fit.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// Printable as a four-letter chunk name, else in hex.
std::string fourCc(const char* bytes)
{
    std::string name(bytes, 4);
    // Where char is signed, bytes from 0x80 up are negative and fall under the first test; where
    // it is unsigned, the second catches them.
    for (const char c : name)
        if (c < 0x20 || c > 0x7E) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%08X", littleEndian32(bytes));
            return "0x" + std::string(hex);
        }
    return "'" + name + "'";
}

// The RIFF outline of a SoundFont 2 (or 3) file: "RIFF" size "sfbk", then
// the lists INFO, sdta and pdta, each whole. Empty when it holds.
std::string outlineFault(const std::filesystem::path& file, std::uintmax_t size)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::string("cannot be read: ") + std::strerror(errno);
    std::array<char, 12> header{};
    if (size < header.size() || !in.read(header.data(), header.size()))
        return "not a SoundFont: only " + std::to_string(size) + " bytes long";
    if (std::memcmp(header.data(), "RIFF", 4) != 0)
        return "not a SoundFont (SF2 or SF3): it does not start as a RIFF file";
    if (std::memcmp(header.data() + 8, "sfbk", 4) != 0)
        return "not a SoundFont (SF2 or SF3): a RIFF file of form " + fourCc(header.data() + 8);
    // The size field leaves out the eight bytes before its end: 5969780 there declares a file of
    // 5969788. In 64 bits the sum cannot wrap. A file longer than declared passes, and the walk
    // below stops at the declared end.
    const std::uint64_t declared = std::uint64_t{littleEndian32(header.data() + 4)} + 8;
    if (declared > size)
        return "cut short: it holds " + std::to_string(size) + " of the " + std::to_string(declared)
            + " bytes its header declares";
    bool info = false, samples = false, presets = false;
    // Each step needs twelve bytes: name, size and a list's type. A shorter rest ends the walk
    // without a fault of its own.
    for (std::uint64_t at = header.size(); at + 12 <= declared;) {
        std::array<char, 12> chunk{};
        in.seekg(static_cast<std::streamoff>(at));
        if (!in.read(chunk.data(), chunk.size()))
            break;
        const std::uint64_t length = littleEndian32(chunk.data() + 4);
        if (at + 8 + length > declared)
            return "damaged: its " + fourCc(chunk.data()) + " chunk runs past the end of the file";
        if (std::memcmp(chunk.data(), "LIST", 4) == 0) {
            info = info || std::memcmp(chunk.data() + 8, "INFO", 4) == 0;
            samples = samples || std::memcmp(chunk.data() + 8, "sdta", 4) == 0;
            presets = presets || std::memcmp(chunk.data() + 8, "pdta", 4) == 0;
        }
        // RIFF pads a chunk of odd length to an even one; some SoundFonts
        // that play everywhere do not (MuseScore General's sample data).
        at += 8 + length;
        // So the next chunk's name decides: a chunk at 12 of length 5 ends at 25, and the walk
        // goes on there if "LIST" follows, else at 26.
        if (length & 1) {
            std::array<char, 4> next{};
            in.seekg(static_cast<std::streamoff>(at));
            if (!in.read(next.data(), next.size()) || std::memcmp(next.data(), "LIST", 4) != 0)
                ++at;
            // A read that hit the end of the file leaves the stream failed, and the next chunk's
            // read would fail with it.
            in.clear();
        }
    }
    if (!info || !samples || !presets)
        return std::string("damaged: it has no ")
            + (!info          ? "INFO"
                   : !samples ? "sample data (sdta)"
                              : "preset data (pdta)")
            + " list";
    return {};
}

}

std::string soundFontFault(const std::filesystem::path& file, SynthKind synth)
{
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (ec || !std::filesystem::exists(status))
        return "no such file";
    if (std::filesystem::is_directory(status))
        return "a folder, not a SoundFont";
    const auto size = std::filesystem::file_size(file, ec);
    if (ec)
        return "cannot be read: " + ec.message();
    // The outline goes before the load because it can say exactly what is wrong, such as how many
    // bytes are missing.
    if (auto fault = outlineFault(file, size); !fault.empty())
        return fault;
    if (synth == SynthKind::Velmora) {
        try {
            // Only whether it throws matters here; the result is dropped.
            velmoraSoundFont(file);
        } catch (const EngineError& error) {
            // The message names the file; what follows its name says what is wrong.
            const std::string message = error.what();
            const std::string named = file.string() + ": ";
            const auto at = message.find(named);
            // For x.sf2, a message ending in "x.sf2: no presets" becomes "damaged: no presets". A
            // message without the name is passed on whole.
            return at == std::string::npos ? message : "damaged: " + message.substr(at + named.size());
        }
        return {};
    }
    try {
        borrowSoundFont(file, SampleLoading::OnDemand);
    } catch (const EngineError&) {
        return "damaged: the synthesizer cannot read its presets and samples";
    }
    return {};
}

}
