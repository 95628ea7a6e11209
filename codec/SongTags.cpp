/*
 * Builds a file's tags from its song starts, which must be in order because each chapter ends
 * where the next song begins.
 */
#include "codec/SongTags.h"

namespace velmora::codec {

namespace {

// Rounds to the nearest millisecond: 36 frames at 24000 Hz are 1.5 ms and give 2.
std::uint32_t toMs(std::int64_t frames, int rate)
{
    return static_cast<std::uint32_t>((frames * 1000 + rate / 2) / rate);
}

}

TagContents songTags(const std::vector<SongStart>& songs, std::int64_t frames, int rate,
                     const std::filesystem::path& target)
{
    TagContents tag;
    tag.lengthMs = toMs(frames, rate);
    tag.title = songs.size() == 1 ? songs.front().title : target.stem().string();
    for (const auto& song : songs) {
        if (!song.copyright.empty() && tag.copyright.find(song.copyright) == std::string::npos)
            tag.copyright += (tag.copyright.empty() ? "" : "; ") + song.copyright;
    }
    if (songs.size() > 1) {
        for (std::size_t i = 0; i < songs.size(); ++i) {
            // The last song has no successor, so it runs to the file's end.
            const std::int64_t end = i + 1 < songs.size() ? songs[i + 1].frame : frames;
            tag.chapters.push_back({songs[i].title, toMs(songs[i].frame, rate), toMs(end, rate)});
        }
    }
    return tag;
}

}
