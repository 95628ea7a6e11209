#pragma once

#include "codec/TargetFormat.h"
#include "codec/WaveFormat.h"
#include "engine/Synth.h"
#include "midi/arrange/Arrangement.h"
#include "render/Augmentation.h"
#include "render/Defaults.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace velmora::render {

// A data set's track folder's mix: "mix.flac" in it, say.
inline std::filesystem::path trackMixFile(const std::filesystem::path& trackFolder, codec::WaveFormat::Encoding codec)
{
    return trackFolder / ("mix" + codec::extensionFor(codec));
}

// How every target of one run is converted.
struct ConversionSettings {
    // The output format (an entry of the format table): every target has
    // its rate, channels and bit rate, in the codec of its extension, with
    // `overrides` over them (formatFor).
    codec::WaveFormat format;
    codec::FormatOverrides overrides;
    // Beside each target, a folder of one file per MIDI channel that plays.
    bool stems = false;
    // Beside each target, TARGET.notes.csv: its notes as they sound.
    bool notes = false;
    // Empty: the card's default SoundFont.
    std::filesystem::path soundFont;
    // Seeded choices per target: a SoundFont of several, per target or per
    // channel, and a gain per channel.
    Augmentation augmentation;
    // The engine that renders; nothing: engine::kDefaultSynth.
    std::optional<engine::SynthKind> synth;
    // The window's "Record Volume" level, 0..255; used when loudness is off.
    int level = render::kStartLevel;
    // Integrated loudness every target is brought to (LUFS); none: the level
    // alone sets the loudness, as in the window.
    std::optional<double> loudnessLufs = render::kDefaultLoudnessLufs;
    // A song longer than this (as arranged) is refused before anything is rendered.
    std::optional<std::int64_t> maxSongUs;
    // How every song plays: looped, transposed, faster, trimmed.
    midi::Arrangement arrangement;
    // The synthesizer's reverb and chorus levels.
    engine::EffectLevels effects;

    // A data set's: every target is a track's folder, its mix and stems in
    // this codec. None: each target's extension picks its codec.
    std::optional<codec::WaveFormat::Encoding> trackCodec;

    // Throws codec::FormatError naming `target` when no codec takes it.
    codec::WaveFormat formatFor(const std::filesystem::path& target) const
    {
        return codec::targetFormat(trackCodec ? trackMixFile(target, *trackCodec) : target, format, overrides);
    }
};

}
