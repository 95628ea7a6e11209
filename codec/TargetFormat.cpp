/*
 * Turns a target's file name into a complete WaveFormat, or a FormatError that says why none fits.
 * targetFormat() finds the codec by extension in kExtensions, lays the overrides over the base
 * format and then adjusts or checks the fields that codec depends on. For MP3 the rate is checked
 * before the bit rate, since the MPEG version it yields decides which bit rates exist.
 */
#include "codec/TargetFormat.h"

#include "codec/MpegAudio.h"
#include "codec/OutputFormats.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace velmora::codec {

namespace {

constexpr int kOpusRate = 48000;

struct Extension {
    const char* name;
    WaveFormat::Encoding encoding;
};
// Searched in both directions, by encodingForExtension() and extensionFor(). The names must be
// lower case, because the former lowers the file's extension before comparing.
constexpr Extension kExtensions[] = {
    {".mp3", WaveFormat::Encoding::Mp3},   {".flac", WaveFormat::Encoding::Flac},  {".wav", WaveFormat::Encoding::Pcm},
    {".opus", WaveFormat::Encoding::Opus}, {".ogg", WaveFormat::Encoding::Vorbis},
};

// What a rate's MPEG version allows instead, and the formats that have it:
// " (8 to 64 kbps at that rate: formats 1, 2, 3 and 4)". The bit rate is
// the format's, never changed behind the user's back.
std::string bitratesAllowed(mpeg::Version version)
{
    int lowest = 0, highest = 0;
    // Indices 0 and 15 are left out: MPEG audio uses them for free format and as an invalid value.
    // The first rate found stays the lowest and the last becomes the highest, so this relies on
    // the rates rising with the index.
    for (int index = 1; index < 15; ++index) {
        if (const int kbps = mpeg::bitrateForIndex(version, index); kbps != 0) {
            lowest = lowest ? lowest : kbps;
            highest = kbps;
        }
    }
    std::vector<std::string> formats;
    for (std::size_t i = 0; i < kOutputFormats.size(); ++i)
        if (mpeg::bitrateIndex(version, kOutputFormats[i].bitrateKbps) != 0)
            formats.push_back(std::to_string(i + 1));
    std::string text = " (" + std::to_string(lowest) + " to " + std::to_string(highest) + " kbps at that rate";
    // Formats 1, 2 and 4 give ": formats 1, 2 and 4", a single one gives ": format 1", and with
    // none nothing is added.
    for (std::size_t i = 0; i < formats.size(); ++i)
        text += (i == 0                        ? (formats.size() == 1 ? ": format " : ": formats ")
                     : i + 1 == formats.size() ? " and "
                                               : ", ")
            + formats[i];
    return text + ")";
}

}

std::optional<WaveFormat::Encoding> encodingForExtension(const std::filesystem::path& file)
{
    std::string extension = file.extension().string();
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold for non-ASCII bytes.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const Extension& known : kExtensions) {
        if (extension == known.name)
            return known.encoding;
    }
    return std::nullopt;
}

std::string extensionFault(const std::filesystem::path& file)
{
    if (encodingForExtension(file))
        return {};
    const std::string extension = file.extension().string();
    return (extension.empty() ? std::string("no extension") : "unknown extension " + extension)
        + " (the codec follows the extension: " + kTargetExtensions + ")";
}

std::string extensionFor(WaveFormat::Encoding encoding)
{
    for (const Extension& known : kExtensions) {
        if (known.encoding == encoding)
            return known.name;
    }
    return {};
}

std::string codecName(WaveFormat::Encoding encoding)
{
    switch (encoding) {
    case WaveFormat::Encoding::Mp3:
        return "mp3";
    case WaveFormat::Encoding::Pcm:
        return "wav";
    case WaveFormat::Encoding::Flac:
        return "flac";
    case WaveFormat::Encoding::Opus:
        return "opus";
    case WaveFormat::Encoding::Vorbis:
        return "vorbis";
    }
    return "unknown";
}

WaveFormat targetFormat(const std::filesystem::path& target, const WaveFormat& base, const FormatOverrides& overrides)
{
    const auto encoding = encodingForExtension(target);
    if (!encoding)
        throw FormatError(target.string() + ": " + extensionFault(target));
    WaveFormat format = base;
    format.encoding = *encoding;
    format.sampleRate = overrides.sampleRate.value_or(base.sampleRate);
    format.channels = overrides.channels.value_or(base.channels);
    // Cleared here and set again only for PCM and FLAC, so a bit-depth override has no effect on
    // the lossy codecs.
    format.bitsPerSample = 0;
    switch (*encoding) {
    case WaveFormat::Encoding::Mp3: {
        const auto version = mpeg::versionForRate(format.sampleRate);
        if (!version)
            throw FormatError(
                target.string() + ": MP3 has no " + std::to_string(format.sampleRate)
                + " Hz (8000 to 48000 Hz: 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or 48000)");
        if (mpeg::bitrateIndex(*version, format.bitrateKbps) == 0)
            throw FormatError(target.string() + ": MP3 at " + std::to_string(format.sampleRate) + " Hz has no "
                              + std::to_string(format.bitrateKbps) + " kbps" + bitratesAllowed(*version));
        break;
    }
    case WaveFormat::Encoding::Pcm:
    case WaveFormat::Encoding::Flac:
        // The bit rate of a lossless stream is not chosen, so the base's is dropped.
        format.bitrateKbps = 0;
        format.bitsPerSample = overrides.bitsPerSample.value_or(16);
        break;
    case WaveFormat::Encoding::Opus:
        // Set after the overrides were applied, so a sample-rate override does not reach an Opus
        // file.
        format.sampleRate = kOpusRate;
        break;
    case WaveFormat::Encoding::Vorbis:
        break;
    }
    return format;
}

}
