/*
 * Turns a format's codec into a concrete encoder behind the FileEncoder interface; only the MP3
 * encoder is also given the rate the signal was recorded at.
 */
#include "codec/FileEncoder.h"

#include "codec/FlacFileEncoder.h"
#include "codec/Mp3FileEncoder.h"
#include "codec/OpusFileEncoder.h"
#include "codec/VorbisFileEncoder.h"
#include "codec/WaveFileEncoder.h"

namespace velmora::codec {

std::unique_ptr<FileEncoder> makeFileEncoder(const WaveFormat& format, int sourceRate)
{
    switch (format.encoding) {
    case WaveFormat::Encoding::Mp3:
        return std::make_unique<Mp3FileEncoder>(format, sourceRate);
    case WaveFormat::Encoding::Pcm:
        return std::make_unique<WaveFileEncoder>(format);
    case WaveFormat::Encoding::Flac:
        return std::make_unique<FlacFileEncoder>(format);
    case WaveFormat::Encoding::Opus:
        return std::make_unique<OpusFileEncoder>(format);
    case WaveFormat::Encoding::Vorbis:
        return std::make_unique<VorbisFileEncoder>(format);
    }
    // Reached when `encoding` holds none of the values above; without the throw, control would run
    // off the end without returning an encoder.
    throw RecordingError("Cannot record " + describe(format));
}

}
