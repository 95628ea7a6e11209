#pragma once

// One MIDI file rendered into float arrays in memory, for the Python
// module: the converter's own options, checks and messages, and its render
// core (render::convertTarget) writing a 32-bit float WAV target and its
// stems into a private temporary folder, read back and removed. So the
// arrays are what velmora-convert writes for the same options, sample for
// sample, at float precision.

#include "render/TargetReport.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::python {

// What a render failed on, for the exception class it raises.
enum class FailureKind {
    BadValue,   // an option's value, as the converter refuses it
    Midi,       // a file that is no MIDI file, or has nothing to play
    SoundFont,  // a SoundFont that cannot be read, or none at all
    Other,      // anything else: a folder that cannot be written, a song too long
};

class RenderFailure : public std::runtime_error {
public:
    RenderFailure(FailureKind kind, const std::string& message) : std::runtime_error(message), kind(kind) { }
    const FailureKind kind;
};

struct ArrayRequest {
    // The converter's options as its command line gives them ("--rate=44100"),
    // without a target or sources.
    std::vector<std::string> arguments;
    // The MIDI file, or its bytes (then `sourceName` is what messages call it).
    std::filesystem::path source;
    std::optional<std::vector<std::uint8_t>> sourceBytes;
    std::string sourceName;
};

struct ArrayStem {
    std::string name;            // "01-acoustic-grand-piano", as the converter names its file
    std::vector<float> samples;  // interleaved, as `ArrayRender::samples`
};

struct ArraySong {
    std::string title;
    std::string copyright;
};

struct ArrayRender {
    int rate = 0;
    int channels = 0;
    std::int64_t frames = 0;
    std::vector<float> samples;  // interleaved frames
    std::vector<ArrayStem> stems;
    std::vector<ArraySong> songs;
    // With --notes: the converter's TARGET.notes.csv, as it wrote it.
    std::optional<std::string> notesCsv;
    // Its loudness figures (normalised renders only) and warnings, as the
    // converter reports them; files named as `sourceName` for bytes.
    render::TargetReport report;
};

// Blocking; any thread, several at once. Throws RenderFailure with the
// converter's message.
ArrayRender renderToArrays(const ArrayRequest& request);

}
