#pragma once

// The formats the program saves in, in the order the window offers them.
// Item n (1-based) is recorded with the template file "<n>.wav" beside the
// executable; the window's format choice, the template generator and the
// command line's format option all read this one list.

#include "platform/codec/WaveFormat.h"

#include <array>

namespace velmora::codec {

struct OutputFormat {
    const char* caption; // as the window's format choice shows it
    WaveFormat format;
};

inline constexpr WaveFormat mp3Format(int kbps, int rate, int channels)
{
    return WaveFormat{WaveFormat::Encoding::Mp3, rate, channels, kbps, 0};
}

inline constexpr std::array kOutputFormats{
    OutputFormat{"MP3   56 kbps   24 kHz   stereo", mp3Format(56, 24000, 2)},
    OutputFormat{"MP3   56 kbps   16 kHz   stereo", mp3Format(56, 16000, 2)},
    OutputFormat{"MP3   32 kbps   16 kHz   stereo", mp3Format(32, 16000, 2)},
    OutputFormat{"MP3   32 kbps   24 kHz    mono", mp3Format(32, 24000, 1)},
};

}
