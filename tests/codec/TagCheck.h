#pragma once

// Test helpers: read back what a saved file says about itself, with TagLib
// and with the ffmpeg tools, as players would.

#include "codec/Recording.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace velmora::codec::test {

struct ChapterRead {
    std::string title;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    friend bool operator==(const ChapterRead&, const ChapterRead&) = default;
};

// A joined recording of three songs (3.75 s of tones) whose second and third
// songs start between whole milliseconds, and the chapters they make.
void recordThreeSongs(Recording& recording);
extern const std::vector<ChapterRead> kThreeSongChapters;

struct TagRead {
    int version = 0;  // ID3v2 major version; 0 without a tag
    std::string title, copyright, lengthMs, encoder;
    std::vector<ChapterRead> chapters;  // in the order of the table of contents
    bool tocTopLevelAndOrdered = false;
    std::size_t tocChildren = 0;
    std::string infoTitle, infoCopyright;  // a WAV file's INFO chunk
};

// The ID3v2 tag as TagLib reads it, from an MP3 file or (by the name's
// ending) from a WAV file's "id3 " chunk, with its INFO chunk.
TagRead readTag(const std::filesystem::path& file);

struct XiphRead {
    std::string vendor;
    std::map<std::string, std::string> fields;  // one value each
};

// The Vorbis comment of a .flac, .opus or .ogg (Vorbis) file as TagLib
// reads it.
XiphRead readXiphComment(const std::filesystem::path& file);

struct Probe {
    std::string title, copyright;  // of the file, else of its audio stream
    double durationSeconds = 0;
    std::vector<ChapterRead> chapters;
    std::string codec;  // ffmpeg's name of the audio stream's codec
    int sampleRate = 0;
    int channels = 0;
};

// What ffprobe finds in the file (tags, chapters, duration, the stream).
Probe probe(const std::filesystem::path& file);

// Frames ffmpeg decodes from the file, with its own gapless trimming.
std::int64_t ffmpegDecodedFrames(const std::filesystem::path& file, int channels);

}
