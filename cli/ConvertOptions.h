#pragma once

// The command line of velmora-convert.

#include "base/UsableCores.h"
#include "convert/Shard.h"
#include "render/ConversionSettings.h"

#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::cli {

struct ConvertOptions {
    bool help = false;
    bool version = false;
    // One of: a list file ("-": standard input), or an output file with its
    // sources.
    std::filesystem::path listFile;
    std::string output;
    std::vector<std::string> sources;

    // 1-based item of the window's format choice; none: the first, or with
    // --dataset the 44.1 kHz stereo one.
    std::optional<int> format;
    // --dataset: a folder of one track folder per MIDI file (the list's, or
    // the sources'), its mix and stems in `datasetCodec`.
    std::filesystem::path dataset;
    codec::WaveFormat::Encoding datasetCodec = codec::WaveFormat::Encoding::Flac;
    // How every target converts: --rate, --channels, --bits (its
    // overrides), --stems, --notes, --soundfont, --seed, --vary, --stem-gain
    // (its augmentation), --level, --loudness, --max-length,
    // --loops, --fade, --transpose, --tempo, --trim-start (its arrangement),
    // --reverb, --chorus, --dry (its effects). Its format follows `format`.
    render::ConversionSettings settings;
    int jobs = base::usableCores();
    convert::Shard shard;
    bool skipExisting = false;
    bool quiet = false;
    // JSON Lines, one object per target; "-" is standard output.
    std::filesystem::path report;
    // Write the report of what would be converted, and convert nothing.
    bool dryRun = false;
};

struct ParsedOptions {
    ConvertOptions options;
    std::string error;  // empty when the command line is good
};

// How every target of a run with `options` is converted: its settings, in
// the format `format` names.
render::ConversionSettings conversionSettings(const ConvertOptions& options);

// Sets the synthesizer --synth named, else the one VELMORA_SYNTH names, else
// the default. The message that refuses VELMORA_SYNTH's value, or nothing.
std::string chooseSynth(ConvertOptions& options);

// `arguments` includes the program name first. The options are those of
// the table of options (cli/OptionTable.h), checked in its order.
ParsedOptions parseOptions(const QStringList& arguments);

}
