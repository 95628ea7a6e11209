// libFuzzer entry for the template wave reader: any input must either give a
// format this program can record, or be refused with FormatError. A format it
// accepts must survive a round trip through the header writer unchanged.

#include "codec/MpegAudio.h"
#include "codec/WaveFormat.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmora::codec;
    WaveFormat format;
    try {
        format = parseTemplateFormat({data, size}, "fuzz.wav");
    } catch (const FormatError&) {
        return 0;
    }
    if (format.channels < 1 || format.channels > 2 || format.sampleRate <= 0)
        std::abort();
    if (format.encoding == WaveFormat::Encoding::Pcm && format.bitsPerSample != 8 && format.bitsPerSample != 16)
        std::abort();
    if (format.encoding == WaveFormat::Encoding::Mp3) {
        const auto version = mpeg::versionForRate(format.sampleRate);
        if (!version || mpeg::bitrateIndex(*version, format.bitrateKbps) == 0)
            std::abort();
    }
    // The writer must describe the same format the reader accepted.
    try {
        if (parseTemplateFormat(makeTemplate(format), "round-trip.wav") != format)
            std::abort();
    } catch (const FormatError&) {
        std::abort();
    }
    return 0;
}
