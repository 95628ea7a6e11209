#pragma once

// The MP3 formats the program offers, in the order of the window's format
// choice. Format n (counted from 1) is fixed by the template wave file
// "n.wav", which the template generator writes from this list; the window
// and the command-line converter read the same list.

#include "codec/WaveFormat.h"

#include <array>
#include <string>

namespace velmora::codec {

struct OutputFormat {
    const char* caption;  // the text of the format choice, blanks included
    int bitrateKbps;
    int sampleRate;
    int channels;

    WaveFormat waveFormat() const { return {WaveFormat::Encoding::Mp3, sampleRate, channels, bitrateKbps, 0}; }
};

inline constexpr std::array<OutputFormat, 6> kOutputFormats{{
    {"MP3   56 kbps   24 kHz   stereo", 56, 24000, 2},
    {"MP3   56 kbps   16 kHz   stereo", 56, 16000, 2},
    {"MP3   32 kbps   16 kHz   stereo", 32, 16000, 2},
    {"MP3   32 kbps   24 kHz    mono", 32, 24000, 1},
    {"MP3   128 kbps   44.1 kHz   stereo", 128, 44100, 2},
    {"MP3   192 kbps   48 kHz   stereo", 192, 48000, 2},
}};

// "n.wav": the template of format n, counted from 1.
inline std::string templateFileName(int number)
{
    return std::to_string(number) + ".wav";
}

}
