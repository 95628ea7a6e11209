#pragma once

#include "codec/CodecError.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace velmora::codec {

// The format a recording is saved in: the codec and its container, the
// rate and channels, and the codec's bit rate or sample size. A template
// wave file fixes an MP3 (or PCM) one.
struct WaveFormat {
    // Mp3: MPEG Layer III; Pcm: a WAV file; Flac: a native FLAC file;
    // Opus and Vorbis: in an Ogg file.
    enum class Encoding { Mp3, Pcm, Flac, Opus, Vorbis };
    Encoding encoding = Encoding::Mp3;
    int sampleRate = 0;
    int channels = 0;
    int bitrateKbps = 0;    // Mp3, Opus and Vorbis
    int bitsPerSample = 0;  // Pcm: 8, 16 or 24, or 32 (float); Flac: 16 or 24

    friend bool operator==(const WaveFormat&, const WaveFormat&) = default;
};

// Human-readable description for logs and messages, e.g. "MP3 56 kbps 24000 Hz stereo",
// "FLAC 24 bit 48000 Hz mono".
std::string describe(const WaveFormat& format);

// Reads the format of a RIFF/WAVE template held in memory. `name` starts
// every error message. Throws FormatError for anything but a well-formed
// MPEG Layer-3 (tag 0x0055) or PCM (tag 1) header this program can record.
// Reads only inside `bytes`; no global state, so it may run on any thread.
WaveFormat parseTemplateFormat(std::span<const std::uint8_t> bytes, const std::string& name);

// Reads a template file from disk; errors name the file as given.
WaveFormat readTemplateFormat(const std::filesystem::path& file);

// A wave header for `format` whose data chunk announces `dataBytes` bytes
// (PCM) or is empty (templates), with `chunks` (whole chunks, pad bytes
// included) between the format and the data. MP3 headers carry the 30-byte
// MPEGLAYER3WAVEFORMAT and a fact chunk; 24-bit PCM is described by a
// WAVE_FORMAT_EXTENSIBLE header, as samples wider than 16 bits should be,
// and 32-bit samples are IEEE floats (an extensible header of that subtype,
// with the fact chunk that non-integer data needs).
std::vector<std::uint8_t> makeWaveHeader(const WaveFormat& format, std::uint32_t dataBytes,
                                         std::span<const std::uint8_t> chunks = {});

// A template file: a wave header with an empty data chunk.
std::vector<std::uint8_t> makeTemplate(const WaveFormat& format);

}
