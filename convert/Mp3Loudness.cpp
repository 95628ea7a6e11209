/*
 * Decodes an MP3 once, feeding each block to both meters, so loudness and true peak describe the
 * same samples.
 */
#include "convert/Mp3Loudness.h"

#include "convert/LoudnessMeter.h"
#include "convert/TruePeakMeter.h"
#include "platform/codec/Mp3Decoder.h"

namespace velmora::convert {

LoudnessFigures measureMp3(int fd, const std::filesystem::path& name)
{
    codec::Mp3Decoder decoder(fd, name);
    const auto channels = static_cast<std::size_t>(decoder.channels());
    LoudnessMeter loudness(decoder.sampleRate(), decoder.channels());
    TruePeakMeter truePeak(decoder.sampleRate(), decoder.channels());
    for (auto block = decoder.read(); !block.empty(); block = decoder.read()) {
        // A block's size counts samples of all channels, the meters take frames: 2304 stereo
        // samples are 1152 frames.
        loudness.add(block.data(), block.size() / channels);
        truePeak.add(block.data(), block.size() / channels);
    }
    return {loudness.integratedLufs(), truePeak.truePeakDbtp()};
}

}
