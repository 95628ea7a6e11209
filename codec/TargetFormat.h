#pragma once

// The format a target file is written in: its codec from the file name's
// extension, its rate, channels and bit rate from the chosen output format,
// and what the command line overrides.

#include "codec/WaveFormat.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::codec {

// What the command line may set for every target, over the output format.
struct FormatOverrides {
    std::optional<int> sampleRate;     // 8000..192000
    std::optional<int> channels;       // 1 or 2
    std::optional<int> bitsPerSample;  // 16 or 24; FLAC and WAV only
};

inline constexpr int kMinTargetRate = 8000;
inline constexpr int kMaxTargetRate = 192000;

// The extensions a target may have, as messages list them.
inline constexpr const char* kTargetExtensions = ".mp3, .flac, .wav, .opus or .ogg";

// The codec the extension names (case does not matter): .mp3 MP3, .flac
// FLAC, .wav PCM, .opus Opus, .ogg Vorbis; nothing for any other.
std::optional<WaveFormat::Encoding> encodingForExtension(const std::filesystem::path& file);

// What is wrong with `file`'s extension for a target: "unknown extension
// .xyz (the codec follows the extension: ...)", "no extension (...)", or
// nothing when a codec takes it.
std::string extensionFault(const std::filesystem::path& file);

// The file name's ending for a codec, ".flac" say.
std::string extensionFor(WaveFormat::Encoding encoding);

// The codec's name as reports and metadata give it: "mp3", "wav", "flac",
// "opus" or "vorbis".
std::string codecName(WaveFormat::Encoding encoding);

// `base` (an MP3 output format) made into `target`'s: the same rate,
// channels and bit rate in the codec of its extension (Opus always at
// 48000 Hz, FLAC and WAV with 16-bit samples), then `overrides`. Throws
// FormatError naming the target for an extension with no codec behind it,
// or an MP3 that cannot have the rate asked for.
WaveFormat targetFormat(const std::filesystem::path& target, const WaveFormat& base,
                        const FormatOverrides& overrides = {});

}
