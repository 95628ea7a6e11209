#pragma once

#include "platform/codec/CodecError.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace velmora::codec {

// The format a recording is saved in, as fixed by a template wave file.
struct WaveFormat {
    enum class Encoding { Mp3, Pcm };
    Encoding encoding = Encoding::Mp3;
    int sampleRate = 0;
    int channels = 0;
    int bitrateKbps = 0;   // Mp3 only
    int bitsPerSample = 0; // Pcm only: 8 or 16

    friend bool operator==(const WaveFormat&, const WaveFormat&) = default;
};

// Human-readable description for logs and messages, e.g. "MP3 56 kbps 24000 Hz stereo".
std::string describe(const WaveFormat& format);

// Reads the format of a RIFF/WAVE template held in memory. `name` starts
// every error message. Throws FormatError for anything but a well-formed
// MPEG Layer-3 (tag 0x0055) or PCM (tag 1) header this program can record.
// Reads only inside `bytes`; no global state, so it may run on any thread.
WaveFormat parseTemplateFormat(std::span<const std::uint8_t> bytes, const std::string& name);

// Reads a template file from disk; errors name the file as given.
WaveFormat readTemplateFormat(const std::filesystem::path& file);

// A wave header for `format` whose data chunk announces `dataBytes` bytes
// (PCM) or is empty (templates). MP3 headers carry the 30-byte
// MPEGLAYER3WAVEFORMAT and a fact chunk.
std::vector<std::uint8_t> makeWaveHeader(const WaveFormat& format, std::uint32_t dataBytes);

// A template file: a wave header with an empty data chunk.
std::vector<std::uint8_t> makeTemplate(const WaveFormat& format);

}
