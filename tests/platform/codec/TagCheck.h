#pragma once

// Test helpers: read back what a saved MP3 says about itself, with TagLib
// and with the ffmpeg tools, as players would.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::codec::test {

struct ChapterRead {
    std::string title;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    friend bool operator==(const ChapterRead&, const ChapterRead&) = default;
};

struct TagRead {
    int version = 0;  // ID3v2 major version; 0 without a tag
    std::string title, copyright, lengthMs, encoder;
    std::vector<ChapterRead> chapters;  // in the order of the table of contents
    bool tocTopLevelAndOrdered = false;
    std::size_t tocChildren = 0;
};

// The ID3v2 tag as TagLib reads it.
TagRead readTag(const std::filesystem::path& file);

struct Probe {
    std::string title, copyright;
    double durationSeconds = 0;
    std::vector<ChapterRead> chapters;
};

// What ffprobe finds in the file (tags, chapters, duration).
Probe probe(const std::filesystem::path& file);

// Frames ffmpeg decodes from the file, with its own gapless trimming.
std::int64_t ffmpegDecodedFrames(const std::filesystem::path& file, int channels);

}
