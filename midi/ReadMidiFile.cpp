#include "midi/MidiFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace velmora::midi {
namespace {

// No real MIDI file comes near this; it keeps a mistaken pick of a huge
// file from filling memory.
constexpr std::size_t kMaxFileSize = 64 * 1024 * 1024;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

}

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path)
{
    const std::string name = path.string();
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw MidiFileError(name + ": is a folder, not a MIDI file");

    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw MidiFileError(name + ": cannot open the file: " + std::strerror(errno));

    std::vector<std::uint8_t> bytes;
    // Room for the whole file at once: growing by doubling would briefly
    // hold one and a half copies of it.
    if (const auto size = std::filesystem::file_size(path, ec); !ec)
        bytes.reserve(std::min<std::uintmax_t>(size, kMaxFileSize) + 1);
    std::uint8_t block[65536];
    for (;;) {
        const std::size_t got = std::fread(block, 1, sizeof block, file.get());
        if (got == 0) {
            if (std::ferror(file.get()))
                throw MidiFileError(name + ": cannot read the file: " + std::strerror(errno));
            break;
        }
        if (bytes.size() + got > kMaxFileSize)
            throw MidiFileError(name + ": the file is larger than 64 MiB, too large for a MIDI file");
        bytes.insert(bytes.end(), block, block + got);
    }
    return bytes;
}

Song readMidiFile(const std::filesystem::path& path)
{
    Song song = parseMidiFile(readFileBytes(path), path.string());
    if (song.title.empty())
        song.title = path.stem().string();
    return song;
}

SongInfo readSongInfo(const std::filesystem::path& path)
{
    SongInfo info = parseSongInfo(readFileBytes(path), path.string());
    if (info.title.empty())
        info.title = path.stem().string();
    return info;
}

}
