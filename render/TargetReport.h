#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::render {

// Something a user should know about a target that was written anyway.
struct Warning {
    // A stable word a program can select on: "loudness", "true-peak",
    // "damage", "cut"...
    std::string kind;
    // As the terminal line shows it.
    std::string text;
    // The MIDI file it concerns, and where in it, when it concerns one.
    std::filesystem::path file;
    std::optional<std::int64_t> offset;
};

// One stem written beside a target.
struct StemReport {
    int channel = 0;   // 0..15
    std::string name;  // its file's name without the extension
    std::filesystem::path file;
    // The integrated loudness of what was encoded (its gain and limiting
    // included); none when it is silent: no 400 ms of it reaches the
    // measure's absolute gate (-70 LUFS).
    std::optional<double> integratedLufs;
    friend bool operator==(const StemReport&, const StemReport&) = default;
};

// What one MIDI channel that plays notes played with.
struct ChannelChoice {
    int channel = 0;  // 1..16
    // Absolute.
    std::filesystem::path soundFont;
    // The gain its sound got before the mix (and in its stem alike).
    double gainDb = 0;
};

// What was written for one target.
struct TargetReport {
    std::filesystem::path target;
    double seconds = 0;
    // The exact length as a decoder returns it: `samples` frames of
    // `channels` channels at `sampleRate`.
    std::int64_t samples = 0;
    int sampleRate = 0;
    int channels = 0;
    // Measured on the signal that was encoded, and the gain that brought
    // it there (normalised targets only).
    std::optional<double> integratedLufs;
    std::optional<double> truePeakDbtp;
    std::optional<double> gainDb;
    std::vector<Warning> warnings;
    // Its stems, in channel order (with stems only).
    std::vector<StemReport> stems;
    // The SoundFont the whole target played from, absolute; empty when its
    // channels played from SoundFonts of their own (see `stemChoices`).
    std::filesystem::path soundFont;
    // Each MIDI channel that plays notes, in channel order.
    std::vector<ChannelChoice> stemChoices;
    // The seed the SoundFonts and gains were chosen with; nothing without one.
    std::optional<std::uint64_t> seed;
};

// Where a conversion is: the current source (0-based) and its position.
struct TargetProgress {
    std::size_t source = 0;
    std::size_t sources = 0;
    int positionMs = 0;
    int lengthMs = 0;
};

}
